// The page in a real browser while 20,000 strangers hold connections to its server: every
// request it makes, its polls and its loads, is answered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitScreen } from './lib/harness.mjs';
import { timeBound } from './lib/time.mjs';
import { withEnv } from './lib/shell.mjs';
import { startCrowd } from './lib/crowd.mjs';

test('under 20,000 strangers every request of the page is answered', { timeout: timeBound(300000) }, async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'asha', person: 'Asha Rao', email: 'asha@example.com', connected: true });
    const storage = { seenHow: '1', profile: 'asha', tab: 'home' };
    const page = await env.open({ storage });
    await waitScreen(page, 'home');
    const crowd = await startCrowd(Number(new URL(env.base).port), 20000);
    const answered = [];
    const faults = [];
    page.on('response', (r) => {
      const what = r.request().method() + ' ' + new URL(r.url()).pathname;
      if (r.status() === 200) answered.push(what);
      else faults.push(what + ': ' + r.status());
    });
    // A reload cancels the poll under way (ERR_ABORTED): the page's doing, not the server's.
    let reloading = false;
    page.on('requestfailed', (r) => {
      const why = r.failure().errorText;
      if (!(reloading && why === 'net::ERR_ABORTED')) faults.push(r.method() + ' ' + new URL(r.url()).pathname + ': ' + why);
    });
    try {
      // The polls on kept connections, then whole loads of the page on new ones.
      await page.waitForTimeout(5000);
      for (let i = 0; i < 3; i++) {
        reloading = true;
        await page.reload();
        reloading = false;
        await waitScreen(page, 'home');
        await page.waitForTimeout(2000);
      }
    } finally {
      console.log('strangers open at the end: ' + crowd.open() + ', ended by the server and reopened: ' + crowd.reopened());
      await crowd.stop();
    }
    const polls = answered.filter((w) => w === 'GET /api/activity').length;
    console.log('answered: ' + answered.length + ' (' + polls + ' polls)');
    assert.deepEqual(faults, []);
    assert.ok(polls >= 8, polls + ' polls');
    assert.ok(answered.filter((w) => w === 'GET /').length >= 3);
  });
});
