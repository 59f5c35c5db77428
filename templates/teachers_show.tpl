{{define "title"}}{{.Teacher.FullName}}{{end}}

{{define "head" -}}
<link rel="stylesheet" href="/vendor/tom-select/tom-select.default.css">
{{- end}}


{{define "content" -}}
{{$t := .Teacher}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/teachers">Teachers</a> <span aria-hidden="true">›</span> <span aria-current="page">{{$t.FullName}}</span></nav>
<div class="page-header">
  <div>
    <h1>{{$t.FullName}}</h1>
    <p class="roles">
      {{- range $t.IsCoordinator}}<span class="badge badge-role">Coordinator of {{.Name}}</span> {{end -}}
      {{- range $t.IsMinuter}}<span class="badge badge-role">Takes the minutes of {{.Name}}</span> {{end -}}
    </p>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/teachers/{{$t.ID}}/update">Change</a>
    <button class="button button-danger" type="button" data-delete-url="/teachers/{{$t.ID}}/delete"
            data-delete-name="{{$t.FullName}}" data-delete-effect="{{.DeleteEffect}}" hidden>Delete</button>
  </div>
</div>

<div class="grid">
  <section class="card" aria-labelledby="details-heading">
    <h2 id="details-heading">Details</h2>
    <dl class="details">
      <dt>Name</dt><dd>{{$t.Name}}</dd>
      <dt>Surname</dt><dd>{{$t.Surname}}</dd>
      <dt>User name</dt><dd><code>{{$t.Username}}</code></dd>
      <dt>E-mail</dt><dd>{{if $t.Email}}<a href="mailto:{{$t.Email}}">{{$t.Email}}</a>{{else}}<span class="muted">–</span>{{end}}</dd>
      <dt>Telephone</dt><dd>{{if $t.TelephoneNumber}}{{$t.TelephoneNumber}}{{else}}<span class="muted">–</span>{{end}}</dd>
    </dl>
  </section>

  <section class="card" aria-labelledby="workload-heading">
    <h2 id="workload-heading">Workload</h2>
    <dl class="details">
      <dt>Contract hours</dt><dd>{{$t.Hours}}</dd>
      <dt>Current hours</dt><dd>{{$t.CurrHours}}</dd>
    </dl>
    {{template "workload" $t}}
    <p class="hint">Current hours are the sum of the teacher's activities.</p>
  </section>
</div>

<div class="grid">
  <section class="card" data-links="classes" data-teacher-id="{{$t.ID}}" aria-labelledby="classes-heading">
    <h2 id="classes-heading" tabindex="-1">Classes <span class="count" data-linked-count>{{len .Classes}}</span></h2>
    <div class="alert" role="alert" data-links-error hidden><span data-error-text></span></div>
    <ul class="linked-list" data-linked-list>
      {{- range .Classes}}
      <li class="linked-item" data-id="{{.ID}}"><a href="/classes/{{.ID}}">{{.ShownName}}</a>
        <button class="button button-small button-secondary" type="button" hidden
                data-unlink-url="/teachers/{{$t.ID}}/classes/{{.ID}}/delete" data-unlink-name="class {{.ShownName}}"
                data-implied-by="{{index $.ClassImpliedBy .ID}}" aria-label="Remove class {{.ShownName}}">Remove</button></li>
      {{- end}}
    </ul>
    <p class="empty" data-linked-empty {{if .Classes}}hidden{{end}}>No classes linked.</p>
    <form class="link-form" action="/teachers/{{$t.ID}}/classes/add" hidden>
      <label for="classes-picker">Link classes</label>
      <div class="link-row">
        <select id="classes-picker" multiple data-placeholder="Type to find classes">
          {{- range .AllClasses}}<option value="{{.ID}}">{{.ShownName}}</option>{{end -}}
        </select>
        <button class="button" type="submit">Link</button>
      </div>
      <p class="hint" data-links-status aria-live="polite"></p>
    </form>
  </section>

  <section class="card" data-links="subjects" data-teacher-id="{{$t.ID}}" aria-labelledby="subjects-heading">
    <h2 id="subjects-heading" tabindex="-1">Subjects <span class="count" data-linked-count>{{len .Subjects}}</span></h2>
    <div class="alert" role="alert" data-links-error hidden><span data-error-text></span></div>
    <ul class="linked-list" data-linked-list>
      {{- range .Subjects}}
      <li class="linked-item" data-id="{{.ID}}"><a href="/subjects/{{.ID}}">{{.ShownName}}</a>
        <button class="button button-small button-secondary" type="button" hidden
                data-unlink-url="/teachers/{{$t.ID}}/subjects/{{.ID}}/delete" data-unlink-name="subject {{.ShownName}}"
                data-implied-by="{{index $.SubjectImpliedBy .ID}}" aria-label="Remove subject {{.ShownName}}">Remove</button></li>
      {{- end}}
    </ul>
    <p class="empty" data-linked-empty {{if .Subjects}}hidden{{end}}>No subjects linked.</p>
    <form class="link-form" action="/teachers/{{$t.ID}}/subjects/add" hidden>
      <label for="subjects-picker">Link subjects</label>
      <div class="link-row">
        <select id="subjects-picker" multiple data-placeholder="Type to find subjects">
          {{- range .AllSubjects}}<option value="{{.ID}}">{{.ShownName}}</option>{{end -}}
        </select>
        <button class="button" type="submit">Link</button>
      </div>
      <p class="hint" data-links-status aria-live="polite"></p>
    </form>
  </section>
</div>

<section class="card" aria-labelledby="activities-heading">
  <h2 id="activities-heading">Activities <span class="count">{{len .Activities}}</span></h2>
  {{if .Activities -}}
  <table class="table">
    <thead><tr><th scope="col">Activity</th><th scope="col" class="num">Hours</th></tr></thead>
    <tbody>
      {{- range .Activities}}
      <tr><td><a href="/activities/{{.ID}}/update">{{.Name}}</a>
        {{- if and .ClassID (not .Class.ID)}} <span class="badge badge-deleted">deleted class</span>{{end}}
        {{- if and .SubjectID (not .Subject.ID)}} <span class="badge badge-deleted">deleted subject</span>{{end}}</td><td class="num">{{.Hours}}</td></tr>
      {{- end}}
    </tbody>
  </table>
  {{- else -}}
  <p class="empty">No activities: the teacher teaches nothing yet.</p>
  {{- end}}
  <p><a class="button button-secondary" href="/activities/add?teacher_id={{$t.ID}}">Add activity</a></p>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/teachers.js"></script>
{{- end}}
