import { startEnv } from './lib/harness.mjs';
const env = await startEnv();
try {
  await env.ctl('/profile', { name: 'dbg', connected: true, linkedin: true });
  const page = await env.open({ storage: { profile: 'dbg', seenHow: '1', world: 'naukri', tab: process.argv[2] || 'needs' } });
  page.on('console', (m) => console.log('console:', m.text()));
  await page.waitForTimeout(3000);
  console.log('tab', await page.evaluate(() => S.tab), 'errors', page.errors.map(String));
  console.log(await page.evaluate(() => document.querySelector('section.screen:not([hidden])')?.innerText.slice(0, 1500)));
  console.log(page.requests.join('\n'));
} finally { await env.close(); }
