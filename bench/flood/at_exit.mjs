// What must end even when the benchmark is interrupted (programs, Xvfb): each stop is
// registered while its thing runs, and Ctrl+C or a kill runs the ones still registered.
const stops = new Set();

// Registers `stop`; the answer unregisters it.
export function atExit(stop) {
  stops.add(stop);
  return () => stops.delete(stop);
}

async function stopAll(signal) {
  console.error(`\n${signal}: stopping what is still running`);
  await Promise.allSettled([...stops].map((stop) => stop()));
  process.exit(130);
}

for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => stopAll(signal));
