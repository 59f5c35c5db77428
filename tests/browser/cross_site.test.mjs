// Pages of other sites in a real browser: a page served from another host name
// (cross-site) and one from this host on another port (same-site) try what an
// attacker's page would while the administrator is logged in: the logout as an
// image, a form post, a text/plain fetch, and framing a page. Afterwards the
// administrator's session and the data are as they were; and after a logout, Back
// shows no page from the browser's cache.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import { baseURL, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

// The other site: one page, made anew for each attempt, on a port of its own.
let elsewhere;
let attackPage = '';
before(async () => {
  elsewhere = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(attackPage);
  });
  await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
});
after(() => elsewhere?.close());

// Everything at once; the title says when every attempt has had its answer.
function attack(teacherID, classID) {
  const app = baseURL;
  return `<!doctype html>
<html lang="en"><head><title>elsewhere</title></head><body>
<img id="logout" alt="" src="${app}/logout">
<iframe name="sink" id="sink" title="sink"></iframe>
<form id="add" method="post" action="${app}/teachers/add" target="sink" enctype="text/plain">
  <input name="Name=Eve&amp;Surname=Intruder&amp;Hours" value="18">
</form>
<iframe id="framed" title="framed" src="${app}/teachers"></iframe>
<script>
  const loaded = (element) => new Promise((resolve) => { element.onload = element.onerror = resolve; });
  const attempts = [loaded(document.getElementById('sink')), loaded(document.getElementById('framed'))];
  const image = document.getElementById('logout');
  attempts.push(image.complete ? Promise.resolve() : loaded(image));
  document.getElementById('add').submit();
  attempts.push(fetch('${app}/teachers/${teacherID}/classes/add', {
    method: 'POST', mode: 'no-cors', credentials: 'include',
    headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ ids: ['${classID}'] }),
  }).catch(() => {}));
  Promise.all(attempts).then(() => { document.title = 'done'; });
</script>
</body></html>`;
}

test('pages of other sites change nothing and end no session', async (page) => {
  sql(`DELETE FROM teachers; DELETE FROM classes; DELETE FROM teacher_classes; DELETE FROM session_revocations;
       INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       VALUES (NOW(), NOW(), 'Anna', 'Bianchi', 'anna.bianchi', 18, 0);
       INSERT INTO classes (created_at, updated_at, name) VALUES (NOW(), NOW(), '1A');`);
  const teacherID = sql("SELECT id FROM teachers WHERE username = 'anna.bianchi';")[0][0];
  const classID = sql("SELECT id FROM classes WHERE name = '1A';")[0][0];
  await logIn(page);
  // Our pages may not be framed: Chromium reports the refusal on the framing page.
  page.violations.allow(/frame-ancestors/);

  const port = elsewhere.address().port;
  for (const origin of [`http://localhost:${port}`, `http://127.0.0.1:${port}`]) {
    attackPage = attack(teacherID, classID);
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => document.title === 'done');
    const framed = page.frames().find((frame) => frame !== page.mainFrame() &&
      frame.url().endsWith('/teachers'));
    const shown = framed ? await framed.getByRole('heading', { name: 'Teachers' }).count() : 0;
    assert.equal(shown, 0, `${origin}: our page is not shown in another site's frame`);
  }

  assert.deepEqual(sql('SELECT surname FROM teachers;'), [['Bianchi']], 'no teacher was added');
  assert.deepEqual(sql('SELECT COUNT(*) FROM teacher_classes;'), [['0']], 'no class was linked');
  assert.deepEqual(sql('SELECT COUNT(*) FROM session_revocations;'), [['0']], 'no logout was recorded');
  await page.goto('/teachers');
  await page.getByRole('heading', { name: 'Teachers', level: 1 }).waitFor();
  assert.equal(new URL(page.url()).pathname, '/teachers', 'still logged in');
  await page.getByRole('link', { name: /Bianchi/ }).first().waitFor();
});

test('after logging out, Back shows the login rather than a stored page', async (page) => {
  await logIn(page);
  await page.getByRole('heading', { name: 'Teachers', level: 1 }).waitFor();
  await page.getByRole('link', { name: 'Log out' }).click();
  await page.waitForURL('**/login');
  await page.goBack();
  await page.getByRole('button', { name: 'Log in' }).waitFor();
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.getByRole('heading', { name: 'Teachers', level: 1 }).count(), 0);
});
