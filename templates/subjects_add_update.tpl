{{define "title"}}{{if .Update}}Change {{.Subject.ShownName}}{{else}}Add subject{{end}}{{end}}

{{define "content" -}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/subjects">Subjects</a> <span aria-hidden="true">›</span>
  {{if .Update}}<a href="/subjects/{{.Subject.ID}}">{{.Subject.ShownName}}</a> <span aria-hidden="true">›</span> <span aria-current="page">Change</span>{{else}}<span aria-current="page">Add subject</span>{{end}}</nav>
<div class="page-header">
  <h1>{{if .Update}}Change {{.Subject.ShownName}}{{else}}Add subject{{end}}</h1>
</div>

<section class="card">
  <form class="form" method="post" action="{{.SubmitUrl}}">
    <div class="form-row">
      <label for="subject-name">Name</label>
      <input id="subject-name" name="Name" type="text" autocomplete="off" required
             pattern=".*\S.*" title="The name may not be spaces only"
             value="{{if .Update}}{{.Subject.Name}}{{end}}">
    </div>
    <div class="form-actions">
      <button class="button" type="submit">{{if .Update}}Save{{else}}Add subject{{end}}</button>
      <a class="button button-secondary" href="{{if .Update}}/subjects/{{.Subject.ID}}{{else}}/subjects{{end}}">Cancel</a>
    </div>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/subjects.js"></script>
{{- end}}
