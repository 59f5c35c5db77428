{{define "title"}}{{if .School.Name}}{{.School.Name}}{{else}}School{{end}}{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>{{if .School.Name}}{{.School.Name}}{{else}}School{{end}}</h1>
    {{if not .School.ID}}<p class="muted page-subtitle">The school's details have not been entered yet.</p>{{end}}
  </div>
  <div class="actions">
    <a class="button" href="/school/{{if .School.ID}}{{.School.ID}}{{else}}1{{end}}/update">{{if .School.ID}}Change{{else}}Enter the details{{end}}</a>
  </div>
</div>

<section class="card" aria-labelledby="school-details-heading">
  <h2 id="school-details-heading">Details</h2>
  <dl class="details">
    <dt>Name</dt><dd>{{if .School.Name}}{{.School.Name}}{{else}}<span class="muted">–</span>{{end}}</dd>
    <dt>Address</dt><dd>{{if .School.Address}}{{.School.Address}}{{else}}<span class="muted">–</span>{{end}}</dd>
    <dt>Domain</dt><dd>{{if .School.Domain}}<code>{{.School.Domain}}</code>{{else}}<span class="muted">–</span>{{end}}</dd>
  </dl>
</section>

{{template "counts" .}}
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/dashboard.js"></script>
{{- end}}
