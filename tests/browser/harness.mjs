// What every browser test shares: the real zeltra binary on a port and database of
// the test file's own, in the test MariaDB that `./zeltra test` starts, and one
// headless Chromium per file.
//
// ctest passes the settings in the environment (see CMakeLists.txt); the database
// password comes from the environment `./zeltra test` exports. The server runs in
// the repository root, as it would be deployed, with test secrets of its own.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test as nodeTest } from 'node:test';
import assert from 'node:assert/strict';

import { chromium } from 'playwright-core';
import { AxeBuilder } from '@axe-core/playwright';
import { chromiumPath } from './chromium.mjs';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ./zeltra test`);
  return value;
}

export const settings = {
  binary: setting('ZELTRA_BINARY'),
  sourceDir: setting('ZELTRA_SOURCE_DIR'),
  httpPort: Number(setting('ZELTRA_HTTP_PORT')),
  dbPort: setting('ZELTRA_DB_PORT'),
  dbName: setting('ZELTRA_DB_NAME'),
  dbPassword: setting('ZELTRA_DB_PASSWORD'),
  artifacts: setting('ZELTRA_BROWSER_ARTIFACTS'),
};

export const admin = { username: 'admin', password: 'admin-password-of-the-tests' };
export const baseURL = `http://127.0.0.1:${settings.httpPort}`;

// Runs SQL on the test database with the mariadb client; returns its tab-separated
// rows. The password travels in the environment, not on the command line.
export function sql(statements, database = settings.dbName) {
  const args = ['-h', '127.0.0.1', '-P', settings.dbPort, '-u', 'root', '--batch',
                '--skip-column-names'];
  if (database) args.push(database);
  const out = execFileSync('mariadb', args, {
    input: statements,
    env: { ...process.env, MYSQL_PWD: settings.dbPassword },
    encoding: 'utf8',
  });
  return out.split('\n').filter((line) => line !== '').map((line) => line.split('\t'));
}

function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the server on an empty database (its tables made by the server's own
// migration at start) and waits until it listens.
async function startServer() {
  if (await portAccepts(settings.httpPort)) {
    throw new Error(`port ${settings.httpPort} is taken by another program`);
  }
  sql(`DROP DATABASE IF EXISTS \`${settings.dbName}\`; CREATE DATABASE \`${settings.dbName}\`;`, '');
  const logDir = mkdtempSync(join(tmpdir(), 'zeltra-browser-'));
  const env = { ...process.env };
  delete env.CREDENTIALS_DIRECTORY;
  Object.assign(env, {
    ZELTRA_ADMIN_PASSWORD: admin.password,
    ZELTRA_SIGNING_KEY: 'signing-key-of-the-browser-tests',
    ZELTRA_SESSION_KEY: 'session-key-of-the-browser-tests',
    ZELTRA_TEST_HTTP_PORT: String(settings.httpPort),
    ZELTRA_TEST_DB_NAME: settings.dbName,
  });
  const child = spawn(settings.binary, [], {
    cwd: settings.sourceDir,
    env,
    stdio: ['ignore', openSync(join(logDir, 'stdout'), 'w'), openSync(join(logDir, 'stderr'), 'w')],
  });
  const log = () => readFileSync(join(logDir, 'stderr'), 'utf8');
  const listening = `zeltra is listening to port ${settings.httpPort}...`;
  // Generous: a sanitizer build on a busy machine starts slowly.
  const deadline = Date.now() + 60_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`zeltra ended before listening; its log:\n${log()}`);
    if (log().includes(listening) && (await portAccepts(settings.httpPort))) break;
    if (Date.now() > deadline) throw new Error(`zeltra did not start listening; its log:\n${log()}`);
    await sleep(20);
  }
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      for (let i = 0; i < 250 && child.exitCode === null; i++) await sleep(20);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(logDir, { recursive: true, force: true });
  };
  // No server outlives its test file, even when the runner is killed.
  process.once('exit', () => child.exitCode === null && child.kill('SIGKILL'));
  return { stop, log };
}

let server;
let browser;

// The server and browser of one test file, started once before its tests.
export function useServerAndBrowser() {
  before(async () => {
    server = await startServer();
    browser = await chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      // This machine's network is closed: Chromium's own background connections
      // would only fail and slow it down.
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
}

// What the content security policy refused on the pages of a context: each frame
// reports a securitypolicyviolation event, and Chromium writes a console error.
// A test that provokes refusals on purpose says which with `violations.allow(re)`.
async function watchPolicyViolations(context, page) {
  const seen = [];
  const allowed = [];
  await context.exposeBinding('zeltraPolicyViolation', ({ frame }, text) => {
    seen.push(`${frame.url()}: ${text}`);
  });
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.zeltraPolicyViolation?.(`${e.violatedDirective} refused ${e.blockedURI || 'inline'}`);
    });
  });
  // Console errors other than failed loads, which the tests provoke with bad input.
  const onConsole = (message) => {
    if (message.type() !== 'error') return;
    if (/^Failed to load resource/.test(message.text())) return;
    seen.push(`console: ${message.text()}`);
  };
  page.on('console', onConsole);
  context.on('page', (other) => other.on('console', onConsole));
  page.violations = {
    allow: (pattern) => allowed.push(pattern),
    unexpected: () => seen.filter((text) => !allowed.some((pattern) => pattern.test(text))),
  };
  return page.violations;
}

// A test with a page of its own (a fresh browser context: no cookies). When the test
// fails, a screenshot of the page at that moment goes to the build folder.
export function test(name, fn, contextOptions = {}) {
  nodeTest(name, async () => {
    const context = await browser.newContext({ baseURL, ...contextOptions });
    // A person would not wait 30 seconds either; a failing step fails soon.
    context.setDefaultTimeout(5000);
    const page = await context.newPage();
    const scriptErrors = [];
    page.on('pageerror', (error) => scriptErrors.push(error.message));
    const violations = await watchPolicyViolations(context, page);
    const dialogs = [];
    // An alert would mean a script from data ran; the test fails on it below.
    page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
    try {
      await fn(page, context);
      assert.deepEqual(dialogs, [], 'no script dialog opened');
      assert.deepEqual(scriptErrors, [], 'no script failed');
      assert.deepEqual(violations.unexpected(), [], 'the content security policy let the page work');
    } catch (error) {
      mkdirSync(settings.artifacts, { recursive: true });
      const file = join(settings.artifacts, `${name.replace(/[^A-Za-z0-9]+/g, '-')}.png`);
      await page.screenshot({ path: file, fullPage: true }).catch(() => {});
      const serverLog = server.log().split('\n').slice(-20).join('\n');
      console.error(`screenshot: ${file}` +
        (scriptErrors.length ? `\nscript errors: ${scriptErrors.join('; ')}` : '') +
        (violations.unexpected().length ? `\nrefused: ${violations.unexpected().join('; ')}` : '') +
        `\nend of the server's log:\n${serverLog}`);
      throw error;
    } finally {
      await context.close();
    }
  });
}

let loginCookies;

// Logs in and shows the teacher list: through the login page the first time in a
// test file, with the cookie that login gave afterwards, which is quicker.
export async function logIn(page) {
  if (loginCookies) {
    await page.context().addCookies(loginCookies);
    await page.goto('/teachers');
    return;
  }
  await page.goto('/login');
  await page.getByLabel('User name').fill(admin.username);
  await page.getByLabel('Password').fill(admin.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL('**/teachers');
  loginCookies = await page.context().cookies();
}

// Waits until the element is in the window, as after following a link to it.
export async function waitInViewport(locator) {
  const element = await locator.elementHandle();
  await locator.page().waitForFunction((el) => {
    const box = el.getBoundingClientRect();
    return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
  }, element);
}

// Fails when axe finds a serious or critical accessibility violation on the page.
// axe's time grows with the page: check pages with a few records of each kind
// rather than long lists, whose rows repeat the same markup.
export async function expectAccessible(page) {
  const results = await new AxeBuilder({ page }).analyze();
  const bad = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  const describe = (v) => `${v.impact}: ${v.id} (${v.help}) at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`;
  assert.deepEqual(bad.map(describe), [], `accessibility of ${page.url()}`);
}
