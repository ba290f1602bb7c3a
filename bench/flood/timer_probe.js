// Page script of bench/e2e_flood: how late a page timer fires while a flood is drawn.
// A setInterval of `periodMs` notes the longest gap beyond its period.
//   var timer = window.floodTimer(20);   // timer.worstLateMs, timer.ticks
window.floodTimer = function (periodMs) {
  var timer = { periodMs: periodMs, worstLateMs: 0, ticks: 0 };
  var last = performance.now();
  setInterval(function () {
    var now = performance.now();
    timer.worstLateMs = Math.max(timer.worstLateMs, now - last - periodMs);
    timer.ticks += 1;
    last = now;
  }, periodMs);
  return timer;
};
