package shop

// Store keeps items by id.
type Store interface {
	Get(id string) string
}

type Base struct {
	name string
}

func (b *Base) Name() string { return b.name }

type Memory struct {
	*Base
	items map[string]string
}

func (m *Memory) Get(id string) string { return m.items[id] }

func NewMemory() *Memory {
	return &Memory{Base: &Base{name: "mem"}, items: map[string]string{}}
}
