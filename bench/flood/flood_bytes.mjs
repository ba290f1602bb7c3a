// The terminal flood: 50,000,000 deterministic bytes (500,000 lines of 99 base64
// characters), between the marks bench/flood/drawn_counter.js counts from and to.
// The bytes are made once, outside the program, and written to a file the program's
// terminal prints with `cat`: the reference reads its bytes from memory, so making
// them must cost the program's CPUs no more than reading them does.
// What the terminal widget receives is that output after the terminal's own line
// discipline turned each "\n" into "\r\n"; `expectedFlood` computes that for the
// count and hash to compare. The file holds those bytes already turned, and the
// terminal's own turning is off while it is printed (`stty -onlcr`): the kernel's
// per-line work for it would otherwise run on the measured CPUs, for bytes the
// reference is handed ready.
import { execFileSync } from 'node:child_process';

export const FLOOD_COMMAND = 'seq 100000000 199999999 | base64 -w 99 | head -c 50000000';
// Typed into the program's terminal, with the file holding the flood's output. The marks
// are written as octal escapes, so the echoed command line never holds them.
export const typedCommand = (file) =>
  `stty -onlcr; printf '\\036'; cat '${file}'; printf '\\037'; stty onlcr`;

export const START_MARK = 0x1e;
export const END_MARK = 0x1f;

// 32-bit FNV-1a, as the page computes it.
export function fnv1a(bytes, hash = 0x811c9dc5) {
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return hash >>> 0;
}

// {output: bytes the command printed, drawn: what the terminal widget gets, hash of drawn}
export function expectedFlood() {
  const output = execFileSync('bash', ['-c', FLOOD_COMMAND], { maxBuffer: 64 << 20 });
  let lines = 0;
  for (let i = 0; i < output.length; i++) if (output[i] === 0x0a) lines += 1;
  const drawn = Buffer.allocUnsafe(output.length + lines);
  let at = 0;
  for (let i = 0; i < output.length; i++) {
    if (output[i] === 0x0a) drawn[at++] = 0x0d;
    drawn[at++] = output[i];
  }
  return { output, drawn, hash: fnv1a(drawn) };
}
