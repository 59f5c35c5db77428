{{define "base"}}<!DOCTYPE html><title>{{block "title" .}}zeltra{{end}}</title><main>{{block "content" .}}{{end}}</main>{{end}}
