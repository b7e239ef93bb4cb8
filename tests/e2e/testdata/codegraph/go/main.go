package main

import (
	"fmt"

	"example.com/shop/shop"
)

func lookup(s shop.Store, id string) string {
	return s.Get(id)
}

type label struct{}

func (label) Name() string { return "label" }

func describe(l label) string {
	return l.Name()
}

func main() {
	m := shop.NewMemory()
	v := lookup(m, "a")
	n := m.Name()
	w := m.Get("b")
	fmt.Println(v, n, w, describe(label{}))
}
