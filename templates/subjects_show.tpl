{{define "title"}}{{.Subject.ShownName}}{{end}}

{{define "content" -}}
{{$s := .Subject}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/subjects">Subjects</a> <span aria-hidden="true">›</span> <span aria-current="page">{{$s.ShownName}}</span></nav>
<div class="page-header">
  <div>
    <h1>{{$s.ShownName}}</h1>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/subjects/{{$s.ID}}/update">Change</a>
    <button class="button button-danger" type="button" data-delete-url="/subjects/{{$s.ID}}/delete"
            data-delete-name="the subject {{$s.ShownName}}" data-delete-effect="{{.DeleteEffect}}" hidden>Delete</button>
  </div>
</div>

<section class="card" aria-labelledby="teachers-heading">
  <h2 id="teachers-heading">Teachers <span class="count">{{len .Teachers}}</span></h2>
  {{if .Teachers -}}
  <ul class="linked-list">
    {{- range .Teachers}}
    <li class="linked-item"><a href="/teachers/{{.ID}}">{{.FullName}}</a> <code class="muted">{{.Username}}</code></li>
    {{- end}}
  </ul>
  {{- else -}}
  <p class="empty">No teacher teaches this subject yet. A teacher is linked by an
    <a href="/activities">activity</a> or on the teacher's own page.</p>
  {{- end}}
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/subjects.js"></script>
{{- end}}
