{{define "title"}}{{if .Update}}Change {{.Teacher.FullName}}{{else}}Add teacher{{end}}{{end}}

{{define "content" -}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/teachers">Teachers</a> <span aria-hidden="true">›</span>
  {{if .Update}}<a href="/teachers/{{.Teacher.ID}}">{{.Teacher.FullName}}</a> <span aria-hidden="true">›</span> <span aria-current="page">Change</span>{{else}}<span aria-current="page">Add teacher</span>{{end}}</nav>
<div class="page-header">
  <h1>{{if .Update}}Change {{.Teacher.FullName}}{{else}}Add teacher{{end}}</h1>
</div>

<section class="card">
  <form class="form" method="post" action="{{.SubmitUrl}}" data-teacher-form {{if not .Update}}data-check-username{{end}}>
    <div class="form-row">
      <label for="teacher-name">Name</label>
      <input id="teacher-name" name="Name" type="text" autocomplete="off" required
             pattern=".*\S.*" title="The name may not be spaces only"
             value="{{if .Update}}{{.Teacher.Name}}{{end}}">
    </div>
    <div class="form-row">
      <label for="teacher-surname">Surname</label>
      <input id="teacher-surname" name="Surname" type="text" autocomplete="off" required
             pattern=".*\S.*" title="The surname may not be spaces only"
             value="{{if .Update}}{{.Teacher.Surname}}{{end}}">
    </div>
    <div class="form-row username-row" hidden>
      <span class="label">User name</span>
      <p class="username-preview"><code data-username-preview></code></p>
      <span class="hint">Made from the name and surname; the e-mail address and password follow from it.</span>
      <p class="warning" data-username-warning role="status" hidden></p>
    </div>
    <div class="form-row">
      <label for="teacher-telephone">Telephone</label>
      <input id="teacher-telephone" name="TelephoneNumber" type="tel" autocomplete="off"
             value="{{if .Update}}{{.Teacher.TelephoneNumber}}{{end}}">
    </div>
    <div class="form-row">
      <label for="teacher-hours">Contract hours</label>
      <input id="teacher-hours" name="Hours" type="number" min="0" max="99" step="1" inputmode="numeric"
             value="{{if .Update}}{{.Teacher.Hours}}{{end}}" aria-describedby="teacher-hours-hint">
      <span class="hint" id="teacher-hours-hint">Weekly hours of the teacher's contract.</span>
    </div>
    <div class="form-actions">
      <button class="button" type="submit">{{if .Update}}Save{{else}}Add teacher{{end}}</button>
      <a class="button button-secondary" href="{{if .Update}}/teachers/{{.Teacher.ID}}{{else}}/teachers{{end}}">Cancel</a>
    </div>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/teachers.js"></script>
{{- end}}
