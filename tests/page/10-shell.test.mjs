// The shell: start-up, navigation, users, the run view, the question popup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, waitScreen, shot } from './lib/harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { if (env) await env.close(); });

test('without a profile the page shows the welcome screen and asks nothing of the activity', async () => {
  const page = await env.open();
  await waitScreen(page, 'new');
  assert.equal(await page.title(), 'Quorvel');
  assert.equal(await page.textContent('#userName'), 'No user yet');
  assert.equal(await page.textContent('#userMail'), 'Create your profile');
  await page.waitForTimeout(1500);
  assert.deepEqual(page.requests.filter((r) => r.includes('/api/activity')), []);
  assert.deepEqual(page.errors, []);
  await shot(page, 'welcome-light-1280x800');
  await page.context().close();
});
