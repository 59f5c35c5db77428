{{define "title"}}Class {{.Class.ShownName}}{{end}}

{{define "role" -}}
<a href="/teachers/{{.ID}}">{{.FullName}}</a>
{{- end}}

{{define "content" -}}
{{$c := .Class}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/classes">Classes</a> <span aria-hidden="true">›</span> <span aria-current="page">{{$c.ShownName}}</span></nav>
<div class="page-header">
  <div>
    <h1>Class {{$c.ShownName}}</h1>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/activities/add?class_id={{$c.ID}}">Add activity</a>
    <a class="button button-secondary" href="/classes/{{$c.ID}}/update">Change</a>
    <button class="button button-danger" type="button" data-delete-url="/classes/{{$c.ID}}/delete"
            data-delete-name="class {{$c.ShownName}}" data-delete-effect="{{.DeleteEffect}}" hidden>Delete</button>
  </div>
</div>

<section class="card" aria-labelledby="roles-heading">
  <h2 id="roles-heading">Roles</h2>
  <dl class="details">
    <dt>Coordinator</dt><dd>{{if $c.Coordinator.ID}}{{template "role" $c.Coordinator}}{{else if $c.CoordinatorID}}<span class="badge badge-deleted">deleted teacher</span>{{else}}<span class="muted">none</span>{{end}}</dd>
    <dt>Takes the minutes</dt><dd>{{if $c.Minuter.ID}}{{template "role" $c.Minuter}}{{else if $c.MinuterID}}<span class="badge badge-deleted">deleted teacher</span>{{else}}<span class="muted">none</span>{{end}}</dd>
  </dl>
</section>

<section class="card" aria-labelledby="teachers-heading">
  <h2 id="teachers-heading">Teachers <span class="count">{{len .Teachers}}</span></h2>
  {{if .Teachers -}}
  <div class="table-scroll" tabindex="0">
  <table class="table">
    <thead><tr><th scope="col">Surname</th><th scope="col">Name</th><th scope="col">Subjects</th></tr></thead>
    <tbody>
      {{- range .Teachers}}
      <tr>
        <td><a href="/teachers/{{.ID}}">{{.ShownSurname}}</a>
          {{- if eq .ID $c.CoordinatorID}} <span class="badge badge-role">coordinator</span>{{end}}
          {{- if eq .ID $c.MinuterID}} <span class="badge badge-role">takes the minutes</span>{{end}}</td>
        <td>{{.Name}}</td>
        <td>{{range .Subjects}}<a class="chip" href="/subjects/{{.ID}}">{{.ShownName}}</a> {{else}}<span class="muted">–</span>{{end}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
  {{- else -}}
  <p class="empty">No teachers teach this class yet. A teacher is linked by an
    <a href="/activities">activity</a>, on the teacher's own page, or by becoming coordinator or
    taking the minutes.</p>
  {{- end}}
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/classes.js"></script>
{{- end}}
