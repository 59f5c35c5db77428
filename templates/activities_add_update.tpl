{{define "title"}}{{if .Update}}Change {{.Activity.Name}}{{else}}Add activity{{end}}{{end}}

{{define "head" -}}
<link rel="stylesheet" href="/vendor/tom-select/tom-select.default.css">
{{- end}}

{{define "content" -}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/activities">Activities</a> <span aria-hidden="true">›</span>
  <span aria-current="page">{{if .Update}}Change {{.Activity.Name}}{{else}}Add activity{{end}}</span></nav>
<div class="page-header">
  <div>
    <h1>{{if .Update}}Change {{.Activity.Name}}{{else}}Add activity{{end}}</h1>
    <p class="muted page-subtitle">The activity is named after its class, subject and hours.</p>
  </div>
  {{- if .Update}}
  <div class="actions">
    <button class="button button-danger" type="button" data-delete-url="/activities/{{.Activity.ID}}/delete"
            data-delete-name="the activity {{.Activity.Name}}" hidden>Delete</button>
  </div>
  {{- end}}
</div>

<section class="card">
  <form class="form" method="post" action="{{.SubmitUrl}}" data-activity-form>
    <div class="form-row">
      <label for="activity-class">Class</label>
      <select id="activity-class" name="class_id" required data-picker data-placeholder="Type to find a class"
              {{- if .ClassDeleted}} aria-describedby="activity-class-deleted"{{end}}>
        <option value="">Choose a class</option>
        {{- range .AllClasses}}
        <option value="{{.ID}}"{{if index $.SelectedClass .ID}} selected{{end}}>{{.ShownName}}</option>
        {{- end}}
      </select>
      {{- if .ClassDeleted}}
      <span class="hint" id="activity-class-deleted"><span class="badge badge-deleted">deleted class</span> The activity's class was deleted: choose another.</span>
      {{- end}}
    </div>
    <div class="form-row">
      <label for="activity-subject">Subject</label>
      <select id="activity-subject" name="subject_id" required data-picker data-placeholder="Type to find a subject"
              {{- if .SubjectDeleted}} aria-describedby="activity-subject-deleted"{{end}}>
        <option value="">Choose a subject</option>
        {{- range .AllSubjects}}
        <option value="{{.ID}}"{{if index $.SelectedSubject .ID}} selected{{end}}>{{.ShownName}}</option>
        {{- end}}
      </select>
      {{- if .SubjectDeleted}}
      <span class="hint" id="activity-subject-deleted"><span class="badge badge-deleted">deleted subject</span> The activity's subject was deleted: choose another.</span>
      {{- end}}
    </div>
    <div class="form-row">
      <label for="activity-teacher">Teacher</label>
      {{- /* A deleted teacher is no choice: the field asks for one, "No teacher" included. */}}
      <select id="activity-teacher" name="teacher_id" data-picker data-placeholder="Type to find a teacher"
              aria-describedby="{{if .TeacherDeleted}}activity-teacher-deleted {{end}}activity-teacher-hint"{{if .TeacherDeleted}} required{{end}}>
        {{- if .TeacherDeleted}}
        <option value="" selected>Choose a teacher</option>
        {{- end}}
        <option value="0">No teacher</option>
        {{- range .AllTeachers}}
        <option value="{{.ID}}"{{if index $.SelectedTeacher .ID}} selected{{end}}>{{template "teacher_choice" .}}</option>
        {{- end}}
      </select>
      {{- if .TeacherDeleted}}
      <span class="hint" id="activity-teacher-deleted"><span class="badge badge-deleted">deleted teacher</span> The activity's teacher was deleted: choose another, or "No teacher".</span>
      {{- end}}
      <span class="hint" id="activity-teacher-hint">The teacher's classes, subjects and current hours follow from the activity; "No teacher" leaves it unassigned.</span>
    </div>
    <div class="form-row">
      <label for="activity-hours">Hours</label>
      <input id="activity-hours" name="Hours" type="number" step="1" min="0" max="99" inputmode="numeric" required
             value="{{if .Update}}{{.Activity.Hours}}{{end}}" aria-describedby="activity-hours-hint">
      <span class="hint" id="activity-hours-hint">Weekly hours of the activity.</span>
    </div>
    <div class="form-actions">
      <button class="button" type="submit">{{if .Update}}Save{{else}}Add activity{{end}}</button>
      <a class="button button-secondary" href="/activities">Cancel</a>
    </div>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/activities.js"></script>
{{- end}}
