{{define "title"}}Trash{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Trash</h1>
    <p class="muted page-subtitle">Deleted teachers, classes, subjects and activities stay here and can be restored.</p>
  </div>
</div>

{{if or .Teachers .Classes .Subjects .Activities -}}
{{with .Teachers -}}
<section class="card card-flush" aria-labelledby="trash-teachers">
  <h2 id="trash-teachers" class="card-heading">Teachers</h2>
  <table class="table table-records">
    <thead><tr><th scope="col">Teacher</th><th scope="col">User name</th><th scope="col">Deleted</th><th scope="col"><span class="visually-hidden">Actions</span></th></tr></thead>
    <tbody>
      {{range . -}}
      <tr>
        <td>{{.Record.FullName}}</td>
        <td>{{.Record.Username}}</td>
        <td>{{.Deleted}}</td>
        <td class="actions-cell"><form method="post" action="/trash/teachers/{{.Record.ID}}/restore"><button class="button button-small" type="submit" aria-label="Restore {{.Record.FullName}}">Restore</button></form></td>
      </tr>
      {{end -}}
    </tbody>
  </table>
</section>
{{- end}}
{{with .Classes -}}
<section class="card card-flush" aria-labelledby="trash-classes">
  <h2 id="trash-classes" class="card-heading">Classes</h2>
  <table class="table table-records">
    <thead><tr><th scope="col">Class</th><th scope="col">Deleted</th><th scope="col"><span class="visually-hidden">Actions</span></th></tr></thead>
    <tbody>
      {{range . -}}
      <tr>
        <td>{{.Record.ShownName}}</td>
        <td>{{.Deleted}}</td>
        <td class="actions-cell"><form method="post" action="/trash/classes/{{.Record.ID}}/restore"><button class="button button-small" type="submit" aria-label="Restore class {{.Record.ShownName}}">Restore</button></form></td>
      </tr>
      {{end -}}
    </tbody>
  </table>
</section>
{{- end}}
{{with .Subjects -}}
<section class="card card-flush" aria-labelledby="trash-subjects">
  <h2 id="trash-subjects" class="card-heading">Subjects</h2>
  <table class="table table-records">
    <thead><tr><th scope="col">Subject</th><th scope="col">Deleted</th><th scope="col"><span class="visually-hidden">Actions</span></th></tr></thead>
    <tbody>
      {{range . -}}
      <tr>
        <td>{{.Record.ShownName}}</td>
        <td>{{.Deleted}}</td>
        <td class="actions-cell"><form method="post" action="/trash/subjects/{{.Record.ID}}/restore"><button class="button button-small" type="submit" aria-label="Restore subject {{.Record.ShownName}}">Restore</button></form></td>
      </tr>
      {{end -}}
    </tbody>
  </table>
</section>
{{- end}}
{{with .Activities -}}
<section class="card card-flush" aria-labelledby="trash-activities">
  <h2 id="trash-activities" class="card-heading">Activities</h2>
  <table class="table table-records">
    <thead><tr><th scope="col">Activity</th><th scope="col" class="num">Hours</th><th scope="col">Deleted</th><th scope="col"><span class="visually-hidden">Actions</span></th></tr></thead>
    <tbody>
      {{range . -}}
      <tr>
        <td>{{.Record.Name}}</td>
        <td class="num">{{.Record.Hours}}</td>
        <td>{{.Deleted}}</td>
        <td class="actions-cell"><form method="post" action="/trash/activities/{{.Record.ID}}/restore"><button class="button button-small" type="submit" aria-label="Restore activity {{.Record.Name}}">Restore</button></form></td>
      </tr>
      {{end -}}
    </tbody>
  </table>
</section>
{{- end}}
{{- else -}}
<section class="card empty-state" aria-labelledby="trash-empty">
  <h2 id="trash-empty">The trash is empty</h2>
  <p>What you delete comes here, and can be restored from here.</p>
</section>
{{- end}}
{{- end}}
