// The workload overview and the CSV exports in a real browser: the chart drawn from
// the table beside it, a long chart scrolled with the page by wheel and keyboard, the
// needs-attention links, the page without scripts, and a list's export downloaded as
// a file; the overview checked for accessibility.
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

// Forty teachers, every fifth without contract hours: a chart taller than the window.
function seedMany() {
  sql(`DELETE FROM activities; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;
       INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       SELECT NOW(), NOW(), 'Name', CONCAT('Surname', LPAD(n, 2, '0')), CONCAT('t', n),
              IF(n % 5 = 0, 0, 18), n % 24
       FROM (SELECT a.n + 10 * b.n + 1 AS n
             FROM (SELECT 0 n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL
                   SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL
                   SELECT 8 UNION ALL SELECT 9) a,
                  (SELECT 0 n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) b) numbers;`);
}

test('the chart of many teachers grows with the page, for the wheel and the keyboard', async (page) => {
  seedMany();
  await page.setViewportSize({ width: 1280, height: 720 });
  await logIn(page);
  await page.goto('/workload');
  const chart = page.getByRole('img', { name: /Bar chart: each teacher's current hours/ });
  await chart.waitFor();
  await expectAccessible(page);

  // Every teacher has a bar in sight of the page's own scrolling: no box of the
  // chart's own hides a part of it.
  const figure = page.locator('[data-workload-chart]');
  assert.ok(await figure.evaluate((el) => [el, ...el.querySelectorAll('*')]
    .every((e) => !/auto|scroll/.test(getComputedStyle(e).overflowY) || e.scrollHeight <= e.clientHeight)),
            'nothing in the chart scrolls by itself');
  const box = await chart.boundingBox();
  assert.ok(box.height > 720, `the chart is ${box.height} px high, taller than the window`);

  // The wheel over the chart scrolls the page.
  await chart.hover();
  await page.mouse.wheel(0, 300);
  await page.waitForFunction(() => window.scrollY > 0);

  // And so does the keyboard, down to the chart's last bar.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.getByRole('heading', { name: 'Workload', level: 1 }).click();
  await page.keyboard.press('End');
  await page.waitForFunction(() => {
    const canvas = document.querySelector('[data-workload-chart] canvas');
    return canvas.getBoundingClientRect().bottom <= window.innerHeight;
  });

  // Teachers without contract hours: their current hours only, in a colour of their own.
  const bars = await page.evaluate(() => {
    const { data } = Object.values(window.Chart.instances)[0];
    return [...document.querySelectorAll('[data-workload-table] tbody tr')].map((tr, i) => ({
      status: tr.dataset.status, colour: data.datasets[0].backgroundColor[i], contract: data.datasets[1].data[i],
    }));
  });
  const none = bars.filter((bar) => bar.status === 'none');
  assert.equal(none.length, 8);
  assert.ok(none.every((bar) => bar.contract === null), 'no contract bar');
  assert.equal(new Set(none.map((bar) => bar.colour)).size, 1);
  assert.ok(bars.every((bar) => bar.status === 'none' || bar.colour !== none[0].colour), 'a colour of their own');
  const table = page.getByRole('table', { name: 'Hours of each teacher' });
  await table.getByRole('row', { name: /Surname05 Name 0 5 – no contract hours/ }).waitFor();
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
