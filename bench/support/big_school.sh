# big_school_sql TEACHERS CLASSES SUBJECTS ACTIVITIES: the SQL that fills the bench
# database with a school of that size, made by the database itself, each teacher's
# links and hours as the activities imply them. Sourced by the bench scripts.
big_school_sql() {
  local teachers=$1 classes=$2 subjects=$3 activities=$4
  cat <<SQL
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
  FROM seq_1_to_$teachers;
INSERT INTO classes (created_at, updated_at, name)
  SELECT NOW(), NOW(), CONCAT(1 + seq MOD 5, CHAR(65 + seq DIV 5 MOD 26), IF(seq < 130, '', seq DIV 130))
  FROM seq_0_to_$((classes - 1));
INSERT INTO subjects (created_at, updated_at, name)
  SELECT NOW(), NOW(), CONCAT('Subject', LPAD(seq, 2, '0')) FROM seq_0_to_$((subjects - 1));

INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
  SELECT NOW(), NOW(), CONCAT(c.name, ' ', s.name, ' ', 1 + a.seq MOD 5, 'h'), c.id, t.id, s.id,
         1 + a.seq MOD 5
  FROM seq_0_to_$((activities - 1)) a
  JOIN (SELECT id, name, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM classes) c ON c.n = a.seq MOD $classes
  JOIN (SELECT id, name, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM subjects) s ON s.n = a.seq MOD $subjects
  JOIN (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM teachers) t ON t.n = a.seq MOD $teachers;

INSERT IGNORE INTO teacher_classes (teacher_id, class_id)
  SELECT DISTINCT teacher_id, class_id FROM activities;
INSERT IGNORE INTO teacher_subjects (teacher_id, subject_id)
  SELECT DISTINCT teacher_id, subject_id FROM activities;
UPDATE teachers t SET curr_hours = (SELECT COALESCE(SUM(hours), 0) FROM activities a
                                    WHERE a.teacher_id = t.id AND a.deleted_at IS NULL);
SQL
}
