// A chat answer of many one-character deltas, sent as a user would (typed, then Enter)
// and drawn by the page: time from Enter until the answer bubble holds every character
// and the page is idle again (the send button back, two frames drawn), with memory and
// the page's answers meanwhile.
import { watchFlood } from './flood_watch.mjs';
import { pageScript } from './page_scripts.mjs';
import { withSignedIn, settle } from './signed_in.mjs';

const DELTA = '가';
const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;

// In the page: when Enter went down, when the first and the last delta had been handled
// (a listener of the chat event of its own, called after the page's), and when the page
// was idle after it (the send button back, two frames drawn; looked at every 10 ms).
const WATCH_ANSWER = `
  const [want] = arguments;
  const chat = (window.__floodChat = { want, deltas: 0, sentAt: 0, firstAt: 0, lastAt: 0, idleAt: 0 });
  window.__floodTimer = window.floodTimer(20);
  window.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' && !chat.sentAt) chat.sentAt = performance.now();
  }, true);
  window.__SHELL__.event.listen('chat', (ev) => {
    if (!ev.payload || ev.payload.kind !== 'delta') return;
    chat.deltas += 1;
    if (chat.deltas === 1) chat.firstAt = performance.now();
    if (chat.deltas === want) chat.lastAt = performance.now();
  });
  const send = document.getElementById('send');
  const watch = setInterval(() => {
    if (chat.lastAt && !send.disabled) {
      clearInterval(watch);
      requestAnimationFrame(() => requestAnimationFrame(() => (chat.idleAt = performance.now())));
    }
  }, 10);
  return true;`;

const PROGRESS = '{ deltas: window.__floodChat.deltas, idle: window.__floodChat.idleAt > 0 }';

// The last answer bubble: its length, and whether it is the deltas and nothing else.
const CHECK_ANSWER = `
  const bodies = document.querySelectorAll('#thread .msg.ai .body');
  const text = bodies.length ? bodies[bodies.length - 1].textContent : '';
  return { length: text.length, onlyDeltas: text.length > 0 && text.replaceAll(arguments[0], '') === '' };`;

export async function runChatCase(deltas) {
  return withSignedIn({}, async (program) => {
    await program.serviceRequest('POST', '/_fake/script', {
      path: '/api/chat',
      chunks: [sse('meta', { conversationId: 'c-flood' }), { text: sse('delta', { text: DELTA }), repeat: deltas },
               sse('done', {})],
    });
    await program.execute(pageScript('timer_probe.js') + WATCH_ANSWER, [deltas]);
    await settle();

    const { finished, answers, memory: usage } = await watchFlood(program, PROGRESS, async (sampler) => {
      await program.type('#input', `답을 ${deltas}자로 해 줘\uE007`);
      return sampler.until((p) => p.idle, { key: (p) => p?.deltas });
    });
    const chat = await program.execute('return { ...window.__floodChat, worstLateMs: window.__floodTimer.worstLateMs };');
    const bubble = await program.execute(CHECK_ANSWER, [DELTA]);
    return {
      deltas,
      finished,
      ms: chat.idleAt - chat.sentAt,
      firstMs: chat.firstAt - chat.sentAt,
      streamMs: chat.lastAt - chat.firstAt,
      received: chat.deltas,
      bubble,
      answers,
      worstLateMs: chat.worstLateMs,
      memory: usage,
    };
  });
}
