// Page script of bench/e2e_flood, run in the program's page and in the reference page alike:
// counts and hashes (32-bit FNV-1a) the bytes an xterm.js terminal reports as written
// through its write callbacks, between a start mark (0x1E) and an end mark (0x1F), so
// the prompt and the echoed command stay out of the sum. Both marks are controls the
// terminal ignores and neither occurs in the flood itself.
//   var drawn = window.floodCounter(terminal);   // then drawn.phase: 0 before, 1 inside, 2 done
window.floodCounter = function (terminal) {
  var START = 0x1e;
  var END = 0x1f;
  var encoder = new TextEncoder();
  var drawn = { phase: 0, bytes: 0, hash: 0x811c9dc5, writes: 0, startedAt: 0, endedAt: 0 };
  var write = terminal.write.bind(terminal);

  function take(data) {
    var bytes = typeof data === 'string' ? encoder.encode(data) : data;
    drawn.writes += 1;
    var i = 0;
    if (drawn.phase === 0) {
      i = bytes.indexOf(START);
      if (i < 0) return;
      drawn.phase = 1;
      drawn.startedAt = performance.now();
      i += 1;
    }
    if (drawn.phase !== 1) return;
    var end = bytes.indexOf(END, i);
    var stop = end < 0 ? bytes.length : end;
    var hash = drawn.hash;
    for (var k = i; k < stop; k++) hash = Math.imul(hash ^ bytes[k], 0x01000193);
    drawn.hash = hash;
    drawn.bytes += stop - i;
    if (end >= 0) {
      drawn.phase = 2;
      drawn.endedAt = performance.now();
    }
  }

  terminal.write = function (data, callback) {
    write(data, function () {
      take(data);
      if (callback) callback();
    });
  };
  return drawn;
};
