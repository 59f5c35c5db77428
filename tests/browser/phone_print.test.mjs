// The pages on a phone and on paper: the menu button that folds the navigation below
// 600 px, with and without scripts; the lists as cards that keep each record's name,
// hours and buttons in sight; the print styles of the workload, teacher and class
// pages on A4; every page checked for accessibility at both widths with a hostile
// and a blank name stored; the site's icon; the pickers' focus ring.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const hostile = '<img src=x onerror=alert(1)>';
const phone = { width: 390, height: 844 };
const wide = { width: 1280, height: 800 };
// A4 less the print margins of 15 mm on each side, at 96 px to the inch.
const a4Width = Math.floor(((210 - 30) / 25.4) * 96);

// Three teachers (one with a hostile name, one stored blank before names had to
// hold more), classes and subjects of which one each is blank, and activities that
// tie them; the current hours are those the bookkeeping would keep.
function seed() {
  sql(`DELETE FROM activities; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;
       DELETE FROM teacher_classes; DELETE FROM teacher_subjects;
       INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       VALUES (NOW(), NOW(), 'Anna Maria', 'Bianchi-Castelli', 'annamaria.bianchicastelli', 18, 12),
              (NOW(), NOW(), '${hostile}', '"Quote'' & <b>bold</b>', 'hostile', 6, 8),
              (NOW(), NOW(), '', ' ', 'blank', 12, 0);
       INSERT INTO classes (created_at, updated_at, name, coordinator_id)
       SELECT NOW(), NOW(), '1A', id FROM teachers WHERE username = 'hostile';
       INSERT INTO classes (created_at, updated_at, name, minuter_id)
       SELECT NOW(), NOW(), '  ', id FROM teachers WHERE username = 'blank';
       INSERT INTO subjects (created_at, updated_at, name) VALUES (NOW(), NOW(), 'Mathematics'), (NOW(), NOW(), '');
       INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       SELECT NOW(), NOW(), CONCAT(c.name, ' ', s.name, ' ', x.hours, 'h'), c.id, t.id, s.id, x.hours
       FROM (SELECT '1A' AS class, 'Mathematics' AS subject, 'annamaria.bianchicastelli' AS teacher, 12 AS hours
             UNION ALL SELECT '  ', '', 'hostile', 8) x
       JOIN classes c ON c.name = x.class JOIN subjects s ON s.name = x.subject
       JOIN teachers t ON t.username = x.teacher;
       INSERT INTO teacher_classes (teacher_id, class_id)
       SELECT teacher_id, class_id FROM activities UNION SELECT coordinator_id, id FROM classes WHERE coordinator_id
       UNION SELECT minuter_id, id FROM classes WHERE minuter_id;
       INSERT INTO teacher_subjects (teacher_id, subject_id) SELECT teacher_id, subject_id FROM activities;`);
  const id = (query) => sql(query)[0][0];
  return {
    teacher: id("SELECT id FROM teachers WHERE username = 'annamaria.bianchicastelli'"),
    blankTeacher: id("SELECT id FROM teachers WHERE username = 'blank'"),
    schoolClass: id("SELECT id FROM classes WHERE name = '1A'"),
    blankClass: id("SELECT id FROM classes WHERE name = '  '"),
    subject: id("SELECT id FROM subjects WHERE name = 'Mathematics'"),
    blankSubject: id("SELECT id FROM subjects WHERE name = ''"),
    activity: id("SELECT id FROM activities WHERE hours = 12"),
  };
}

// Fails when the page is wider than its viewport, so that it would scroll sideways.
async function expectNoSidewaysScroll(page) {
  const { scroll, client } = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth,
  }));
  assert.ok(scroll <= client, `${page.url()} is ${scroll} px wide in a viewport of ${client} px`);
}

// Fails unless the element is wholly inside the viewport's width.
async function expectInView(locator, width) {
  const box = await locator.boundingBox();
  assert.ok(box, `${locator} is shown`);
  assert.ok(box.x >= 0 && box.x + box.width <= width,
    `${locator} spans ${Math.round(box.x)} to ${Math.round(box.x + box.width)} px of ${width}`);
}

for (const javaScriptEnabled of [true, false]) {
  test(`on a phone the menu button opens the navigation ${javaScriptEnabled ? 'with' : 'without'} scripts`, async (page) => {
    await logIn(page);
    const nav = page.getByRole('navigation', { name: 'Main' });
    const workload = nav.getByRole('link', { name: 'Workload' });
    assert.equal(await workload.isVisible(), false, 'the links start folded');
    await nav.getByText('Menu').click();
    await expectInView(workload, phone.width);
    await nav.getByRole('link', { name: 'Log out' }).waitFor();
    await workload.click();
    await page.waitForURL('**/workload');
    assert.equal(await workload.isVisible(), false, 'the next page starts folded again');

    // From 600 px on the links stand in a row and no menu button shows.
    await page.setViewportSize({ width: 600, height: 800 });
    await expectInView(nav.getByRole('link', { name: 'Teachers' }), 600);
    assert.equal(await nav.getByText('Menu').isVisible(), false);
  }, { viewport: phone, javaScriptEnabled });
}

test('on a phone each list shows its records as cards with name, hours and buttons in sight', async (page) => {
  seed();
  await logIn(page);
  const main = page.getByRole('main');
  const text = (shown) => (card) => card.getByText(shown, { exact: true });
  const link = (name) => (card) => card.getByRole('link', { name, exact: true });
  const lists = [
    { path: '/teachers', row: 'Bianchi-Castelli',
      shown: [link('Bianchi-Castelli'), text('Anna Maria'), text('12 / 18 h')] },
    { path: '/classes', row: '1A', shown: [link('1A'), link(/^"Quote' & <b>bold<\/b>/)] },
    { path: '/subjects', row: 'Mathematics', shown: [link('Mathematics'), link('Bianchi-Castelli Anna Maria')] },
    { path: '/activities', row: 'Mathematics',
      shown: [link('1A'), link('Mathematics'), link('Bianchi-Castelli Anna Maria'), text('12'),
        (card) => card.getByRole('link', { name: /^Change/ }), (card) => card.getByRole('button', { name: /^Delete/ })] },
    { path: '/workload', row: 'Quote', shown: [link(`"Quote' & <b>bold</b> ${hostile}`), text('+2'), text('over')] },
  ];
  for (const list of lists) {
    await page.goto(list.path);
    await expectNoSidewaysScroll(page);
    const card = main.getByRole('row').filter({ hasText: list.row }).first();
    for (const part of list.shown) await expectInView(part(card), phone.width);
  }
  // Sorting is still at hand, and the cards follow it.
  await page.goto('/teachers');
  assert.equal(await main.locator('tbody tr').first().getByRole('link').textContent(), '(no name)');
  await page.getByRole('button', { name: 'Surname' }).click();
  await expectInView(page.getByRole('button', { name: 'Surname' }), phone.width);
  assert.equal(await main.locator('tbody tr').first().getByRole('link').textContent(), 'Bianchi-Castelli');
}, { viewport: phone });

test('printed, the workload, teacher and class pages hold no navigation, buttons or forms and fit A4', async (page) => {
  const ids = seed();
  await logIn(page);
  await page.emulateMedia({ media: 'print' });
  await page.setViewportSize({ width: a4Width, height: 1123 });
  for (const path of ['/workload', `/teachers/${ids.teacher}`, `/classes/${ids.schoolClass}`]) {
    await page.goto(path);
    await page.waitForLoadState('networkidle');
    await page.getByRole('heading', { level: 1 }).waitFor();
    assert.equal(await page.getByRole('navigation').count(), 0, `no navigation printed on ${path}`);
    assert.equal(await page.getByRole('button').count(), 0, `no button printed on ${path}`);
    assert.equal(await page.locator('form, input, select, textarea, .ts-wrapper').filter({ visible: true }).count(), 0,
      `no form printed on ${path}`);
    assert.equal(await page.getByRole('link', { name: /^(Change|Export|Teachers for)/ }).count(), 0);
    await expectNoSidewaysScroll(page);
    for (const table of await page.getByRole('table').all()) await expectInView(table, a4Width);
  }
  // As a PDF, the overview of many teachers goes on over A4 portrait pages.
  sql(`INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       SELECT NOW(), NOW(), CONCAT('Name ', seq), CONCAT('Surname ', seq), CONCAT('t', seq), 18, seq % 30
       FROM seq_1_to_120;`);
  await page.goto('/workload');
  const pdf = (await page.pdf({ format: 'Letter', preferCSSPageSize: true })).toString('latin1');
  const pages = [...pdf.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [m[1], m[2]].map(Number));
  assert.ok(pages.length > 1, `${pages.length} pages`);
  // A4 is 595 × 842 points.
  for (const [width, height] of pages) assert.ok(Math.abs(width - 595) < 1 && Math.abs(height - 842) < 1, `${width} × ${height}`);
  await expectNoSidewaysScroll(page);
});

// The pages that a file upload leads to: the previews of a teacher and an activity
// file with hostile and blank names in them.
const previews = [
  ['/teachers', 'COGNOME,NOME\n"Quote\' & <b>bold</b>",' + `"${hostile}"\n" ", \n`],
  ['/activities', `class,subject,teacher,hours\n1A,Mathematics,hostile,2\n"${hostile}",,,1\n`],
];

test('every page passes the accessibility checks on a phone and wide, with hostile and blank names stored', async (page) => {
  const ids = seed();
  // The trash holds a hostile and a blank name too.
  sql(`INSERT INTO subjects (created_at, updated_at, deleted_at, name) VALUES (NOW(), NOW(), NOW(), '${hostile}');
       INSERT INTO classes (created_at, updated_at, deleted_at, name) VALUES (NOW(), NOW(), NOW(), ' ');`);
  await logIn(page);
  // Each page, and whether one of its links goes to a record stored with a blank name.
  const pages = [['/', false], ['/teachers', true], ['/classes', true], ['/subjects', true], ['/activities', true],
    ['/workload', true], ['/trash', false], ['/school/1', false], ['/school/1/update', false],
    ['/teachers/add', false], ['/classes/add', false], ['/subjects/add', false], ['/activities/add', false],
    [`/teachers/${ids.blankTeacher}`, true], [`/teachers/${ids.blankTeacher}/update`, true],
    [`/classes/${ids.blankClass}`, true], [`/classes/${ids.blankClass}/update`, true],
    [`/subjects/${ids.blankSubject}`, false], [`/subjects/${ids.blankSubject}/update`, true],
    [`/activities/${ids.activity}/update`, false]];
  // The two widths side by side, in two tabs, to halve the time axe takes.
  const checkAt = async (viewport) => {
    const tab = await page.context().newPage();
    await tab.setViewportSize(viewport);
    const expectSound = async (what, linksABlankName) => {
      await tab.waitForLoadState('networkidle');
      await expectNoSidewaysScroll(tab);
      await expectAccessible(tab);
      const links = await tab.getByRole('main').getByRole('link').allInnerTexts();
      assert.deepEqual(links.filter((text) => text.trim() === ''), [], `every link on ${what} shows text`);
      if (linksABlankName !== undefined) {
        assert.equal(links.includes('(no name)'), linksABlankName, `a blank name shows as (no name) on ${what}`);
      }
      assert.equal(await tab.locator('main img, main b').count(), 0, `no element from data on ${what}`);
    };
    for (const [path, linksABlankName] of pages) {
      await tab.goto(path);
      await expectSound(`${path} at ${viewport.width} px`, linksABlankName);
    }
    for (const [list, file] of previews) {
      await tab.goto(list);
      await tab.getByLabel('CSV file from the timetable tool')
        .setInputFiles({ name: 'list.csv', mimeType: 'text/csv', buffer: Buffer.from(file) });
      await tab.getByRole('button', { name: 'Preview' }).click();
      await tab.getByRole('heading', { name: /^Preview of the/ }).waitFor();
      await expectSound(`the preview from ${list} at ${viewport.width} px`);
    }
    await tab.close();
  };
  await Promise.all([checkAt(phone), checkAt(wide)]);
});

test('a picker shows the focus ring of every other field', async (page) => {
  seed();
  await logIn(page);
  await page.goto('/activities/add');
  await page.locator('.ts-control').first().waitFor();
  const ring = (locator) => locator.evaluate((node) => {
    const style = getComputedStyle(node);
    return [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset].join(' ');
  });
  const hours = page.getByLabel('Hours');
  await hours.focus();
  const field = await ring(hours);
  assert.match(field, /^solid /);

  const picker = page.getByRole('combobox', { name: 'Class', exact: true });
  const box = picker.locator('xpath=..');
  await picker.focus();
  assert.equal(await ring(box), field);
  await hours.focus();
  assert.match(await ring(box), /^none /);
});

test('every page, the login page too, names the site icon, which loads', async (page) => {
  const expectIcon = async () => {
    const href = await page.locator('link[rel="icon"]').getAttribute('href');
    const icon = await page.request.get(href);
    assert.equal(icon.status(), 200);
    assert.equal(icon.headers()['content-type'], 'image/svg+xml');
  };
  await page.goto('/login');
  await expectIcon();
  await logIn(page);
  await expectIcon();
  // Where browsers look for it when a page names none.
  assert.equal((await page.request.get('/favicon.ico')).status(), 200);
});
