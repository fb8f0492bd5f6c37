// Screenshots of the main screens, light and dark, at 900x600 and 1280x800, into the test
// output folder: long names, an empty list, a run waiting for an answer, the AI progress bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitScreen, shot, waitIdle } from './lib/harness.mjs';
import { addRunCard, withEnv } from './lib/shell.mjs';

test('screenshots of the main screens, light and dark, at 900x600 and 1280x800', async () => {
  await withEnv(async (env) => {
    await env.ctl('/profile', { name: 'aishwarya', person: 'Aishwarya Venkataraman-Subramanian', email: 'aishwarya.venkataraman.subramanian@example-corporation.co.in' });
    await env.ctl('/profile', { name: 'bela', person: 'Bela Nair', email: 'bela@example.com', connected: false });
    await env.ctl('/scripted', {
      jobs: [{ title: 'Principal Golang Developer - Distributed Systems and Platform Reliability (Remote, India)', company: 'A Company With A Rather Long Name Private Limited' }],
      questions: [{ text: 'Describe a project you are proud of and the difference it made for the people who used it' }],
    });
    const sizes = [[900, 600], [1280, 800]];
    for (const dark of [false, true]) {
      for (const [width, height] of sizes) {
        const tag = (dark ? 'dark' : 'light') + '-' + width + 'x' + height;
        const page = await env.open({ width, height, dark, storage: { seenHow: '1', profile: 'aishwarya', tab: 'home' } });
        await waitScreen(page, 'home');
        await shot(page, 'home-' + tag);
        await page.click('#userCard');
        await shot(page, 'usermenu-' + tag);
        await page.keyboard.press('Escape');
        await page.click('.world[data-world="naukri"]');
        await waitScreen(page, 'connect');
        await shot(page, 'connect-' + tag);
        await page.click('.world[data-world="you"]');
        await page.click('.navitem[data-screen="profile"]');
        await waitScreen(page, 'profile');
        await shot(page, 'profile-' + tag);
        await page.evaluate(() => withProgress(() => new Promise((r) => setTimeout(r, 1500)), 'Reading your resume…'));
        await page.context().close();
      }
    }
    // A run with its question, and the AI progress bar, in every size and scheme.
    const pages = [];
    for (const dark of [false, true]) {
      for (const [width, height] of sizes) {
        const page = await env.open({ width, height, dark, storage: { seenHow: '1', profile: 'aishwarya', tab: 'home' } });
        await waitScreen(page, 'home');
        await addRunCard(page);
        pages.push([page, (dark ? 'dark' : 'light') + '-' + width + 'x' + height]);
      }
    }
    await pages[0][0].evaluate(() => start('run', { dry_run: false }));
    for (const [page, tag] of pages) {
      await page.waitForSelector('#qPopup:not([hidden])', { timeout: 30000 });
      await shot(page, 'question-' + tag);
      const p = page.evaluate(() => withProgress(() => new Promise((r) => setTimeout(r, 1200)), 'Reading your resume…'));
      await page.evaluate(() => { document.getElementById('qPopup').hidden = true; });
      await shot(page, 'run-progress-' + tag);
      await p;
      await page.evaluate(() => { document.getElementById('qPopup').hidden = false; });
    }
    const [first] = pages[0];
    await first.fill('#qInput textarea', 'A billing service.');
    await first.click('#qSubmit');
    await waitIdle(env, 60000);
    for (const [page] of pages) assert.deepEqual(page.errors, []);
  });
});
