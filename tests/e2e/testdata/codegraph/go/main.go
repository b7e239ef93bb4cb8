package main

import (
	"fmt"

	"example.com/shop/shop"
)

func lookup(s shop.Store, id string) string {
	return s.Get(id)
}

func main() {
	m := shop.NewMemory()
	v := lookup(m, "a")
	n := m.Name()
	fmt.Println(v, n)
}
