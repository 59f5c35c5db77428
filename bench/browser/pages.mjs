// Opens each page of the big school in headless Chromium, five times, and prints the
// median time until it is ready: loaded, with its scripts done (two animation frames
// after the load event, so that what the scripts drew is on screen), the HTML's size
// and the count of its elements. Arguments: the server's address, user, password.
import { chromium } from 'playwright-core';
import { chromiumPath } from '../../tests/browser/chromium.mjs';

const [base, username, password] = process.argv.slice(2);
const pages = ['/', '/teachers', '/classes', '/subjects', '/activities', '/workload'];
const rounds = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ baseURL: base, viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto('/login');
  await page.getByLabel('User name').fill(username);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL('**/teachers');

  console.log('page          ready ms (median of 5)   HTML bytes   elements');
  for (const path of pages) {
    const times = [];
    let bytes = 0;
    let elements = 0;
    for (let round = 0; round < rounds; ++round) {
      const answer = await page.goto(path, { waitUntil: 'load' });
      bytes = (await answer.body()).length;
      const ready = await page.evaluate(() => new Promise((resolve) => {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
      }));
      times.push(ready);
      elements = await page.evaluate(() => document.getElementsByTagName('*').length);
    }
    console.log(`${path.padEnd(14)}${median(times).toFixed(0).padStart(8)}${''.padStart(17)}` +
                `${String(bytes).padStart(10)}${String(elements).padStart(11)}`);
  }
} finally {
  await browser.close();
}
