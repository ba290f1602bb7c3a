// Printing the flood's figures: one block per case, targets as text beside them.
const mib = (kib) => (kib / 1024).toFixed(1);
const PROGRAM = 'kelmo-desktop';
export const count = (n) => Math.round(n).toLocaleString('en-US');
export const ms = (n) => `${Math.round(n).toLocaleString('en-US')} ms`;

export function line(label, figure, target = '') {
  console.log(`  ${label.padEnd(22)}${figure}${target ? `   [target: ${target}]` : ''}`);
}

// `met` true/false, or undefined when it cannot be told.
export const verdict = (met) => (met === undefined ? 'not measured' : met ? 'met' : 'MISSED');

export function printAnswers(answers, worstLateMs, limitMs = 250) {
  line('invoke round trip', `worst ${ms(answers.worstMs)} through WebDriver, ${ms(answers.worstInPageMs)} in the page ` +
       `(${answers.samples} samples, every 100 ms${answers.failures ? `, ${answers.failures} refused` : ''})`,
       `the page answers within ${limitMs} ms: ${verdict(answers.worstMs <= limitMs)}`);
  line('page timer lateness', `worst ${ms(worstLateMs)} (a 20 ms setInterval)`,
       `within ${limitMs} ms: ${verdict(worstLateMs <= limitMs)}`);
}

// Memory by process: idle before the case (when there is one), highest during it, and
// the high-water mark.
export function printMemory(memory, { overIdleLimitMiB } = {}) {
  const { idle } = memory;
  const names = Object.keys(memory.highWater.byName).sort();
  const cell = (value) => (value === undefined ? '-' : mib(value)).padStart(8);
  console.log(`  memory (MiB)            ${['idle', 'peak', '+peak', 'VmHWM'].map((h) => h.padStart(8)).join('')}`);
  const row = (name, idleKiB, peak, hwm) =>
    console.log(`    ${name.padEnd(22)}${cell(idleKiB)}${cell(peak)}${cell(idle ? peak - idleKiB : undefined)}${cell(hwm)}`);
  for (const name of names)
    row(name, idle ? idle.byName[name] ?? 0 : undefined, memory.peak.byName[name] ?? 0, memory.highWater.byName[name]);
  row('all', idle?.total, memory.peak.total, memory.highWater.total);
  if (overIdleLimitMiB !== undefined && idle) {
    // The limit is the program's own (the process that queues the events); the web engine's
    // processes are shown beside it.
    const overOf = (name) => ((memory.peak.byName[name] ?? 0) - (idle.byName[name] ?? 0)) / 1024;
    const program = overOf(PROGRAM);
    const engine = names.filter((name) => name !== PROGRAM).map((name) => `${name} +${overOf(name).toFixed(1)}`);
    line('memory over idle', `program +${program.toFixed(1)} MiB; all processes +${mib(memory.peak.total - idle.total)} MiB ` +
         `(${engine.join(', ')})`, `the program under ${overIdleLimitMiB} MiB over its idle figure: ${verdict(program < overIdleLimitMiB)}`);
  }
}
