{{/*
  How a picker offers a teacher: name, user name and hours, so that two teachers of
  the same name can be told apart and the busy ones seen before the choice.
*/}}
{{define "teacher_choice"}}{{.FullName}} · {{.Username}} · {{.CurrHours}}/{{.Hours}} h{{end}}
