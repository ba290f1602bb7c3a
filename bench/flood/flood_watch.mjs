// One flood watched as every case watches it: memory of the program's processes and the
// page's answers sampled from the start of `run(sampler)` to its end, whatever happens.
// `run` starts the flood and answers whether it finished (usually `sampler.until(...)`).
import { MemoryWatch } from './memory_watch.mjs';
import { PageSampler } from './page_sampler.mjs';
import { markerOf } from './signed_in.mjs';

export async function watchFlood(program, progress, run) {
  const memory = new MemoryWatch(markerOf(program));
  const sampler = new PageSampler(program, progress);
  memory.start();
  sampler.start();
  let finished = false;
  let answers;
  let usage;
  try {
    finished = await run(sampler);
  } finally {
    answers = await sampler.stop();
    usage = memory.stop();
  }
  return { finished, answers, memory: usage };
}
