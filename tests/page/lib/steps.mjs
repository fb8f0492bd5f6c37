// Steps the portal and list tests share.
import { waitIdle } from './harness.mjs';

// The next dialog's message, answered with accept (or dismiss).
export function nextDialog(page, accept = true) {
  return new Promise((resolve) => {
    page.once('dialog', async (d) => {
      const m = d.message();
      if (accept) await d.accept();
      else await d.dismiss();
      resolve(m);
    });
  });
}

// The run has ended, and the page has seen it end (its end toast is out of the way).
export async function idle(env, page, timeout = 60000) {
  await waitIdle(env, timeout);
  await page.waitForFunction(() => S.act && !S.act.running, null, { timeout: 10000 });
  await page.waitForTimeout(300);
}

// An element's text with its white space folded.
export const text = (page, sel) => page.textContent(sel).then((t) => (t || '').replace(/\s+/g, ' ').trim());
