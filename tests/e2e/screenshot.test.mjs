// A picture of the window for people to look at: build/e2e/window.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, outputDir } from './lib/harness.mjs';

let program;
before(async () => {
  program = await Program.start({ compositing: true });
});
after(async () => {
  await program?.stop();
});

test('the window can be photographed with its Korean text', async () => {
  // Wait until the page's fonts are ready so the picture shows the text drawn.
  await program.webdriver.executeAsync('const done = arguments[0]; document.fonts.ready.then(() => done(true));');
  const picture = await program.webdriver.screenshot();
  assert.equal(picture.subarray(1, 4).toString(), 'PNG');
  mkdirSync(outputDir, { recursive: true });
  writeFileSync(join(outputDir, 'window.png'), picture);
});
