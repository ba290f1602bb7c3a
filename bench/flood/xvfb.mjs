// A display of its own for the reference program, started as the test harness starts
// one: Xvfb picks a free display and writes its number on descriptor 3. No TCP.
import { spawn } from 'node:child_process';

export function startXvfb() {
  return new Promise((done, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    let errors = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${errors}`)), 20000);
    xvfb.once('error', (error) => reject(new Error(`Xvfb cannot run: ${error.message}`)));
    xvfb.stderr.on('data', (chunk) => (errors += chunk));
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        done({ process: xvfb, display: `:${text.trim()}` });
      }
    });
  });
}

// Ends a child: SIGTERM, then SIGKILL after five seconds.
export function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
    child.kill('SIGTERM');
  });
}
