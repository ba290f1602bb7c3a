// A fresh program under Xvfb, pointed at the local assistant service and signed in
// through the page's own form, as tests/e2e/tabs.test.mjs does it. Each case gets one,
// so one case's memory never shows in the next.
import { Program } from '../../tests/e2e/lib/harness.mjs';
import { atExit } from './at_exit.mjs';
import { programLauncher } from './pinning.mjs';

// `start`: more of Program.start's options (seed, serviceArgs, compositing).
export async function startSignedIn(start = {}) {
  const program = await Program.start({
    fakeService: true,
    // A start-up probe of the built-in address that answers late is soon put right.
    env: { KELMO_SESSION_PROBE_SECONDS: '2' },
    through: programLauncher(),
    ...start,
  });
  try {
    await program.waitForProbeLoop();
    await program.signIn('flood@varno.kr');
  } catch (error) {
    await program.stop();
    throw error;
  }
  return program;
}

// Runs `body(program)` with a signed-in program, which is stopped afterwards whatever happens.
export async function withSignedIn(options, body) {
  const program = await startSignedIn(options);
  const forget = atExit(() => program.stop());
  try {
    return await body(program);
  } finally {
    forget();
    await program.stop();
  }
}

// The program's processes carry its temporary HOME in their environment.
export const markerOf = (program) => `HOME=${program.home}`;

export const settle = (ms = 1500) => new Promise((done) => setTimeout(done, ms));
