// The security self-test in the real program, over a seeded approved folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { Program } from './lib/harness.mjs';

let program;
let project;
before(async () => {
  program = await Program.start({
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(project, { recursive: true });
      p.approveFolder(project);
    },
  });
});
after(async () => {
  await program?.stop();
});

test('the seeded grant is loaded and every self-test row passes', async () => {
  const grants = await program.invoke('grants_list', {});
  assert.equal(grants.ok, true, JSON.stringify(grants));
  assert.deepEqual(grants.value.map((g) => g.root), [project]);

  const answer = await program.invoke('security_selftest', {});
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.length, 10);
  for (const row of answer.value) assert.equal(row.pass, true, JSON.stringify(row));
});
