// The workload overview and the CSV exports in a real browser: the chart drawn from
// the table beside it, the needs-attention links, the page without scripts, and a
// list's export downloaded as a file; the overview checked for accessibility.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

// Three teachers: Neri over by 2, Bianchi under by 4, Verdi without activities; 2B
// without a coordinator, one activity without a teacher. Rows made in SQL carry the
// current hours the bookkeeping would have kept.
function seed() {
  sql(`DELETE FROM activities; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;
       INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       VALUES (NOW(), NOW(), 'Anna', 'Bianchi', 'anna.bianchi', 18, 14),
              (NOW(), NOW(), 'Carla', 'Neri', 'carla.neri', 6, 8),
              (NOW(), NOW(), '<img src=x onerror=alert(1)>', '=Verdi', 'luca.verdi', 12, 0);
       INSERT INTO classes (created_at, updated_at, name, coordinator_id)
       SELECT NOW(), NOW(), '1A', id FROM teachers WHERE username = 'anna.bianchi';
       INSERT INTO classes (created_at, updated_at, name, coordinator_id) VALUES (NOW(), NOW(), '2B', 0);
       INSERT INTO subjects (created_at, updated_at, name) VALUES (NOW(), NOW(), 'Math'), (NOW(), NOW(), 'History');
       INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       SELECT NOW(), NOW(), CONCAT(c.name, ' ', s.name, ' ', x.hours, 'h'), c.id, COALESCE(t.id, 0), s.id, x.hours
       FROM (SELECT '1A' AS class, 'Math' AS subject, 'anna.bianchi' AS teacher, 10 AS hours
             UNION ALL SELECT '2B', 'History', 'anna.bianchi', 4
             UNION ALL SELECT '1A', 'History', 'carla.neri', 8
             UNION ALL SELECT '2B', 'Math', NULL, 3) x
       JOIN classes c ON c.name = x.class JOIN subjects s ON s.name = x.subject
       LEFT JOIN teachers t ON t.username = x.teacher;`);
}

test('the overview draws the chart beside its table and links what needs attention', async (page) => {
  seed();
  await logIn(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Workload' }).click();
  await page.getByRole('heading', { name: 'Workload', level: 1 }).waitFor();

  const table = page.getByRole('table', { name: 'Hours of each teacher' });
  const rows = table.locator('tbody tr');
  assert.deepEqual(await rows.evaluateAll((trs) => trs.map((tr) => tr.dataset.label)),
                   ['Neri Carla', 'Bianchi Anna', '=Verdi <img src=x onerror=alert(1)>']);
  await table.getByRole('row', { name: /Neri Carla 6 8 \+2 over/ }).waitFor();

  // The chart holds the table's figures, in its order.
  const chart = page.getByRole('img', { name: /Bar chart: each teacher's current hours/ });
  await chart.waitFor();
  const drawn = await page.evaluate(() => {
    const instance = Object.values(window.Chart.instances)[0];
    return { labels: instance.data.labels, data: instance.data.datasets.map((d) => d.data) };
  });
  assert.deepEqual(drawn, {
    labels: ['Neri Carla', 'Bianchi Anna', '=Verdi <img src=x onerror=alert(1)>'],
    data: [[8, 14, 0], [6, 18, 12]],
  });
  const box = await chart.boundingBox();
  assert.ok(box.width > 200 && box.height > 100, `the chart is ${box.width}×${box.height}`);
  await expectAccessible(page);

  const attention = page.getByRole('region', { name: 'Needs attention' });
  await attention.getByRole('link', { name: '2B Math 3h' }).click();
  await page.waitForURL(/\/activities\/\d+\/update$/);
  await page.goBack();
  await attention.getByRole('link', { name: '2B', exact: true }).click();
  await page.waitForURL(/\/classes\/\d+\/update$/);
  await page.goBack();
  await attention.getByRole('link', { name: /=Verdi/ }).click();
  await page.waitForURL(/\/teachers\/\d+$/);

  await page.goto('/');
  await page.getByRole('link', { name: 'Workload overview' }).click();
  await page.waitForURL('**/workload');
});

test('without scripts the overview is its table and no chart', async (page) => {
  seed();
  await logIn(page);
  await page.goto('/workload');
  const table = page.getByRole('table', { name: 'Hours of each teacher' });
  await table.getByRole('row', { name: /Bianchi Anna 18 14 −4 under/ }).waitFor();
  assert.equal(await page.getByRole('img', { name: /Bar chart/ }).count(), 0);
  const perClass = page.getByRole('region', { name: 'Hours per class' });
  await perClass.getByRole('row', { name: '1A 2 18' }).waitFor();
  await perClass.getByRole('row', { name: '2B 2 7' }).waitFor();
}, { javaScriptEnabled: false });

test('each list downloads its export as a dated CSV file', async (page) => {
  seed();
  await logIn(page);
  const today = new Date();
  const date = [today.getFullYear(), today.getMonth() + 1, today.getDate()]
    .map((n) => String(n).padStart(2, '0')).join('-');
  for (const list of ['teachers', 'classes', 'subjects', 'activities']) {
    await page.goto(`/${list}`);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('link', { name: 'Export CSV' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `${list}-${date}.csv`);
    const text = readFileSync(await download.path(), 'utf8');
    const lines = text.split('\r\n');
    if (list === 'teachers') {
      assert.equal(lines[0], 'Name,Surname,User name,E-mail,Telephone,Hours,Current hours,Classes,Subjects');
      // By surname: "=" sorts before the letters.
      assert.equal(lines[1], '<img src=x onerror=alert(1)>,"\'=Verdi",luca.verdi,,,12,0,,');
      assert.equal(lines[2], 'Anna,Bianchi,anna.bianchi,,,18,14,,');
    }
    assert.equal(lines.at(-1), '', 'the last record ends in CRLF');
  }
});
