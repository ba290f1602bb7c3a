// The page scripts of bench/flood, as text to run in the program's page.
import { readFileSync } from 'node:fs';

export const pageScript = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');
