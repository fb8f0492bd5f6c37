// Helpers of the page tests: the shell's run card, and an environment per test.
import { startEnv } from './harness.mjs';

export const seen = { seenHow: '1' };

// A test-only run card outside the screens: a start button, Pause and Stop, a report line and a
// log box, built with the page's own helpers (screens place the same parts in their cards).
export async function addRunCard(page) {
  await page.evaluate(() => {
    const card = el('div', { class: 'card', id: 'tcard' },
      el('div', { class: 'row' }, el('button', { class: 'btn start-btn', id: 'tstart', type: 'button' }, 'Test run'), runControls()),
      reportLine(), logBox({ id: 'tlog' }));
    document.getElementById('screens').before(card);
  });
}

export async function withEnv(fn, opts) {
  const env = await startEnv(opts);
  try {
    await fn(env);
  } catch (e) {
    e.message += '\n--- server ---\n' + env.server.stderr().slice(-4000);
    throw e;
  } finally {
    await env.close();
  }
}

