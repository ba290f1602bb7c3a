// Resident memory of a program's processes (those whose environment holds a marker, as
// bench/startup finds them: the program and its web and network processes, not the
// driver nor what runs in a terminal), sampled from /proc every 100 ms: the figure before
// a case (idle), the highest seen (peak: the sum at one sample for all processes), and
// each process's high-water mark (VmHWM, last seen). Figures are in KiB, by executable name.
import { readFileSync, readlinkSync } from 'node:fs';
import { basename } from 'node:path';
import { processesWith } from '../../tests/e2e/lib/harness.mjs';

const OURS = /^(kelmo-desktop|xterm_reference|WebKit\w*Process)$/;

function statusOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(text)?.[1] ?? 0);
    return { rss: kib('VmRSS'), hwm: kib('VmHWM') };
  } catch {
    return null;  // gone
  }
}

function nameOf(pid) {
  try {
    return basename(readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return null;
  }
}

const sumByName = (values) => {
  const sum = { total: 0, byName: {} };
  for (const { name, kib } of values) {
    sum.byName[name] = (sum.byName[name] ?? 0) + kib;
    sum.total += kib;
  }
  return sum;
};

export class MemoryWatch {
  constructor(marker) {
    this.marker = marker;
    this.pids = new Map();  // pid -> {name, hwm}
    this.peak = { total: 0, byName: {} };
    this.idle = null;
    this.timer = null;
  }

  findProcesses() {
    for (const pid of processesWith(this.marker)) {
      if (this.pids.has(pid)) continue;
      const name = nameOf(pid);
      if (name && OURS.test(name)) this.pids.set(pid, { name, hwm: 0 });
    }
  }

  // VmRSS now, summed by name and in all; notes each process's VmHWM on the way.
  sample() {
    const now = [];
    for (const [pid, seen] of this.pids) {
      const status = statusOf(pid);
      if (!status) continue;
      seen.hwm = Math.max(seen.hwm, status.hwm);  // an ended process shows none
      now.push({ name: seen.name, kib: status.rss });
    }
    return sumByName(now);
  }

  // Samples until stop(); with `idle`, the figure now is the case's idle one.
  start({ everyMs = 100, idle = true } = {}) {
    this.findProcesses();
    const first = this.sample();
    if (idle) this.idle = first;
    let ticks = 0;
    this.timer = setInterval(() => {
      // New processes are rare; looking for them costs a walk of /proc.
      if (++ticks % 10 === 0) this.findProcesses();
      this.notePeak();
    }, everyMs);
  }

  notePeak() {
    const now = this.sample();
    this.peak.total = Math.max(this.peak.total, now.total);
    for (const [name, kib] of Object.entries(now.byName))
      this.peak.byName[name] = Math.max(this.peak.byName[name] ?? 0, kib);
  }

  // {idle (null without one), peak, highWater}, each {total, byName}.
  stop() {
    clearInterval(this.timer);
    this.notePeak();
    const highWater = sumByName([...this.pids.values()].map(({ name, hwm }) => ({ name, kib: hwm })));
    return { idle: this.idle, peak: this.peak, highWater };
  }
}
