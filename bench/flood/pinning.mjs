// The CPUs the measured programs run on: the program (with its web engine and the terminal's
// commands) and the reference. The harness itself, WebDriver and the display stay off them,
// so that only what is measured shares the two CPUs.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

let pinnedCores;

export function pinMeasuredTo(cores) {
  pinnedCores = cores;
}

function taskset() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, 'taskset'), constants.X_OK);
      return join(dir, 'taskset');
    } catch {
      // not in this folder
    }
  }
  throw new Error('taskset is not on PATH');
}

// The command that starts a measured program, as [command, args], pinned when asked.
export function measuredCommand(command, args) {
  return pinnedCores ? [taskset(), ['-c', pinnedCores, command, ...args]] : [command, args];
}

// What the harness starts the program through: nothing, or taskset.
export const programLauncher = () => (pinnedCores ? [taskset(), '-c', pinnedCores] : []);
