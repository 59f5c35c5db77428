{{/*
  Parts that several pages show. "workload": a teacher's current hours against the
  contract's, as a bar and in words, marked when over or under.
*/}}
{{define "workload" -}}
<div class="workload workload-{{if gt .CurrHours .Hours}}over{{else if lt .CurrHours .Hours}}under{{else}}full{{end}}">
  <meter min="0" max="{{if gt .Hours 0}}{{.Hours}}{{else}}1{{end}}" value="{{.CurrHours}}"
         aria-label="Workload: {{.CurrHours}} of {{.Hours}} hours"></meter>
  <span class="workload-text">{{.CurrHours}} / {{.Hours}} h</span>
  {{- if gt .CurrHours .Hours}} <span class="badge badge-over">over</span>
  {{- else if lt .CurrHours .Hours}} <span class="badge badge-under">under</span>{{end}}
</div>
{{- end}}
