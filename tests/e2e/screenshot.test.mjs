// A picture of the window for people to look at: build/e2e/window.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Program } from './lib/harness.mjs';

let program;
before(async () => {
  program = await Program.start({ compositing: true });
});
after(async () => {
  await program?.stop();
});

test('the window can be photographed with its Korean text', async () => {
  // Taken once the fonts are ready and fresh frames are drawn: an early picture can
  // still show the page before its scripts ran.
  const picture = await program.saveScreenshot('window');
  assert.equal(picture.subarray(1, 4).toString(), 'PNG');
});
