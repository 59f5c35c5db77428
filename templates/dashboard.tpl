{{define "title"}}Dashboard{{end}}

{{define "content" -}}
<div class="page-header">
  <h1>Dashboard</h1>
  <div class="actions">
    <a class="button button-secondary" href="/workload">Workload overview</a>
  </div>
</div>

{{template "counts" .}}

<section class="card" aria-labelledby="issues-heading">
  <div class="section-header">
    <h2 id="issues-heading">Issues <span class="count">{{len .Issues}}</span></h2>
    <form method="post" action="/?reload_issues=true" class="inline-form">
      <button class="button button-secondary" type="submit" aria-describedby="reload-hint">Recompute hours and clear issues</button>
    </form>
  </div>
  <p class="hint" id="reload-hint">Recomputes every teacher's current hours from the activities and clears the issues of every stored teacher.</p>
  {{if .Issues -}}
  <div class="table-scroll">
  <table class="table">
    <thead>
      <tr><th scope="col">Teacher</th><th scope="col">Issue</th><th scope="col" class="num">Type</th><th scope="col">Reported</th></tr>
    </thead>
    <tbody>
      {{- range .Issues}}
      <tr>
        <td>{{if .Teacher.ID}}<a href="/teachers/{{.Teacher.ID}}">{{.Teacher.FullName}}</a>{{else}}<span class="muted">no teacher</span>{{end}}</td>
        <td>{{.Description}}</td>
        <td class="num">{{.Type}}</td>
        <td>{{if .Reported}}yes{{else}}no{{end}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
  {{- else -}}
  <p class="empty">No issues.</p>
  {{- end}}
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/dashboard.js"></script>
{{- end}}
