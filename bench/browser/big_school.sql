-- A big school, made by the database itself: 350 teachers, 90 classes, 60 subjects and
-- 2,000 activities, each teacher's links and hours as the activities imply them.
DELETE FROM activities;
DELETE FROM teacher_classes;
DELETE FROM teacher_subjects;
DELETE FROM issues;
DELETE FROM teachers;
DELETE FROM classes;
DELETE FROM subjects;

INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email,
                      telephone_number, hours, curr_hours)
  SELECT NOW(), NOW(), CONCAT('Name', seq), CONCAT('Surname', LPAD(seq, 3, '0')),
         CONCAT('name', seq, '.surname', LPAD(seq, 3, '0')), '', '', '', 18, 0
  FROM seq_1_to_350;
INSERT INTO classes (created_at, updated_at, name)
  SELECT NOW(), NOW(), CONCAT(1 + seq MOD 5, CHAR(65 + seq DIV 5)) FROM seq_0_to_89;
INSERT INTO subjects (created_at, updated_at, name)
  SELECT NOW(), NOW(), CONCAT('Subject', LPAD(seq, 2, '0')) FROM seq_0_to_59;

INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
  SELECT NOW(), NOW(), CONCAT(c.name, ' ', s.name, ' ', 1 + a.seq MOD 5, 'h'), c.id, t.id, s.id,
         1 + a.seq MOD 5
  FROM seq_0_to_1999 a
  JOIN (SELECT id, name, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM classes) c ON c.n = a.seq MOD 90
  JOIN (SELECT id, name, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM subjects) s ON s.n = a.seq MOD 60
  JOIN (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM teachers) t ON t.n = a.seq MOD 350;

INSERT IGNORE INTO teacher_classes (teacher_id, class_id)
  SELECT DISTINCT teacher_id, class_id FROM activities;
INSERT IGNORE INTO teacher_subjects (teacher_id, subject_id)
  SELECT DISTINCT teacher_id, subject_id FROM activities;
UPDATE teachers t SET curr_hours = (SELECT COALESCE(SUM(hours), 0) FROM activities a
                                    WHERE a.teacher_id = t.id AND a.deleted_at IS NULL);
