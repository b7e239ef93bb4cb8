// Command gohelper prints the type-resolved call edges and the type
// hierarchy of the Go module in the directory it is given, as one JSON list
// of edges. It exits with status 1, printing nothing on standard output,
// when the packages cannot be listed, parsed or type-checked: the caller then
// keeps the edges it found without type information.
package main

import (
	"bytes"
	"context"
	"encoding/json"
	"errors"
	"fmt"
	"go/ast"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"time"
)

type edge struct {
	From   string
	To     string
	ToQual string
	Kind   string
	File   string
	Line   int
}

type listedPackage struct {
	ImportPath      string
	Dir             string
	Name            string
	CompiledGoFiles []string
	GoFiles         []string
	Imports         []string
	Error           *struct{ Err string }
	DepsErrors      []*struct{ Err string }
}

type pkg struct {
	listed *listedPackage
	files  []*ast.File
	types  *types.Package
	info   *types.Info
	state  int // 0 new, 1 checking, 2 done
}

type loader struct {
	fset     *token.FileSet
	byPath   map[string]*pkg
	order    []*pkg
	fallback types.Importer
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: gohelper <dir>")
		os.Exit(2)
	}
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	go exitWithParent(cancel)
	edges, err := run(ctx, os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	out, err := json.Marshal(edges)
	if err != nil {
		os.Exit(1)
	}
	os.Stdout.Write(out)
}

// exitWithParent ends the helper when the build that started it is gone:
// the helper leads a process group of its own, so killing the build's group
// at its deadline does not reach it.
func exitWithParent(cancel context.CancelFunc) {
	parent := os.Getppid()
	for range time.Tick(200 * time.Millisecond) {
		if os.Getppid() != parent {
			cancel()
			os.Exit(1)
		}
	}
}

func run(ctx context.Context, root string) ([]edge, error) {
	listed, err := list(ctx, root)
	if err != nil {
		return nil, err
	}
	l := &loader{fset: token.NewFileSet(), byPath: map[string]*pkg{}}
	l.fallback = importer.ForCompiler(l.fset, "source", nil)
	for _, lp := range listed {
		if lp.Error != nil {
			return nil, errors.New(lp.Error.Err)
		}
		if len(lp.DepsErrors) > 0 {
			return nil, errors.New(lp.DepsErrors[0].Err)
		}
		p := &pkg{listed: lp}
		l.byPath[lp.ImportPath] = p
		l.order = append(l.order, p)
	}
	if len(l.order) == 0 {
		return nil, errors.New("no packages")
	}
	for _, p := range l.order {
		if err := l.check(p); err != nil {
			return nil, err
		}
		if ctx.Err() != nil {
			return nil, ctx.Err()
		}
	}
	edges := typeHierarchy(l, root)
	return append(edges, callEdges(l, root)...), nil
}

func list(ctx context.Context, root string) ([]*listedPackage, error) {
	cmd := exec.CommandContext(ctx, "go", "list", "-e", "-json", "-mod=readonly", "./...")
	cmd.Dir = root
	var stdout bytes.Buffer
	cmd.Stdout = &stdout
	if err := cmd.Run(); err != nil {
		return nil, err
	}
	var out []*listedPackage
	dec := json.NewDecoder(&stdout)
	for dec.More() {
		lp := &listedPackage{}
		if err := dec.Decode(lp); err != nil {
			return nil, err
		}
		out = append(out, lp)
	}
	return out, nil
}

// Import gives the workspace's own packages as checked here, so that their
// types are identical wherever they are used, and any other package from
// source.
func (l *loader) Import(path string) (*types.Package, error) {
	if p, ok := l.byPath[path]; ok {
		if err := l.check(p); err != nil {
			return nil, err
		}
		return p.types, nil
	}
	return l.fallback.Import(path)
}

func (l *loader) check(p *pkg) error {
	switch p.state {
	case 2:
		return nil
	case 1:
		return fmt.Errorf("import cycle through %s", p.listed.ImportPath)
	}
	p.state = 1
	names := p.listed.CompiledGoFiles
	if len(names) == 0 {
		names = p.listed.GoFiles
	}
	for _, name := range names {
		path := name
		if !filepath.IsAbs(path) {
			path = filepath.Join(p.listed.Dir, name)
		}
		f, err := parser.ParseFile(l.fset, path, nil, parser.ParseComments|parser.SkipObjectResolution)
		if err != nil {
			return err
		}
		p.files = append(p.files, f)
	}
	p.info = &types.Info{
		Types:      map[ast.Expr]types.TypeAndValue{},
		Defs:       map[*ast.Ident]types.Object{},
		Uses:       map[*ast.Ident]types.Object{},
		Selections: map[*ast.SelectorExpr]*types.Selection{},
	}
	var firstErr error
	conf := types.Config{Importer: l, Error: func(err error) {
		if firstErr == nil {
			firstErr = err
		}
	}}
	tp, _ := conf.Check(p.listed.ImportPath, l.fset, p.files, p.info)
	if firstErr != nil {
		return firstErr
	}
	p.types = tp
	p.state = 2
	return nil
}

// toRel tries the root as given and with its links resolved, since the
// toolchain may report either form of the directories it lists.
func toRel(root, path string) string {
	roots := []string{root}
	if real, err := filepath.EvalSymlinks(root); err == nil && real != root {
		roots = append(roots, real)
	}
	for _, r := range roots {
		if rel, err := filepath.Rel(r, path); err == nil && rel != ".." && !strings.HasPrefix(rel, "../") {
			return strings.ReplaceAll(rel, "\\", "/")
		}
	}
	if rel, err := filepath.Rel(root, path); err == nil {
		return strings.ReplaceAll(rel, "\\", "/")
	}
	return strings.ReplaceAll(path, "\\", "/")
}

func namedBaseName(t types.Type) string {
	if p, ok := t.(*types.Pointer); ok {
		return namedBaseName(p.Elem())
	}
	if n, ok := t.(*types.Named); ok {
		return n.Origin().Obj().Name()
	}
	return ""
}

func funcNames(fn *types.Func) (string, string) {
	name := fn.Name()
	if sig, ok := fn.Type().(*types.Signature); ok && sig.Recv() != nil {
		if base := namedBaseName(sig.Recv().Type()); base != "" {
			return name, base + "." + name
		}
	}
	return name, name
}

func resolveCallee(info *types.Info, fun ast.Expr) (*types.Func, bool) {
	switch e := fun.(type) {
	case *ast.Ident:
		fn, ok := info.Uses[e].(*types.Func)
		return fn, ok
	case *ast.SelectorExpr:
		if sel := info.Selections[e]; sel != nil {
			fn, ok := sel.Obj().(*types.Func)
			return fn, ok
		}
		fn, ok := info.Uses[e.Sel].(*types.Func)
		return fn, ok
	}
	return nil, false
}

type namedType struct {
	named *types.Named
	file  string
	line  int
}

func typeHierarchy(l *loader, root string) []edge {
	var all []namedType
	for _, p := range l.order {
		scope := p.types.Scope()
		for _, name := range scope.Names() {
			tn, ok := scope.Lookup(name).(*types.TypeName)
			if !ok {
				continue
			}
			n, ok := tn.Type().(*types.Named)
			if !ok {
				continue
			}
			pos := l.fset.Position(tn.Pos())
			all = append(all, namedType{n, toRel(root, pos.Filename), pos.Line})
		}
	}
	var extends, implements []edge
	var ifaces, concrete []namedType
	for _, t := range all {
		name := t.named.Obj().Name()
		switch u := t.named.Underlying().(type) {
		case *types.Interface:
			ifaces = append(ifaces, t)
			for i := 0; i < u.NumEmbeddeds(); i++ {
				if base := namedBaseName(u.EmbeddedType(i)); base != "" {
					extends = append(extends, edge{From: name, To: base, Kind: "extends", File: t.file, Line: t.line})
				}
			}
		case *types.Struct:
			concrete = append(concrete, t)
			for i := 0; i < u.NumFields(); i++ {
				if f := u.Field(i); f.Embedded() {
					if base := namedBaseName(f.Type()); base != "" {
						extends = append(extends, edge{From: name, To: base, Kind: "extends", File: t.file, Line: t.line})
					}
				}
			}
		default:
			concrete = append(concrete, t)
		}
	}
	for _, c := range concrete {
		for _, i := range ifaces {
			iface := i.named.Underlying().(*types.Interface)
			if iface.NumMethods() == 0 || !iface.IsMethodSet() || c.named.Obj().Name() == i.named.Obj().Name() {
				continue
			}
			if c.named.TypeParams().Len() > 0 || i.named.TypeParams().Len() > 0 {
				continue // uninstantiated generic types implement nothing
			}
			if types.Implements(c.named, iface) || types.Implements(types.NewPointer(c.named), iface) {
				implements = append(implements, edge{From: c.named.Obj().Name(), To: i.named.Obj().Name(),
					Kind: "implements", File: c.file, Line: c.line})
			}
		}
	}
	return append(extends, implements...)
}

func callEdges(l *loader, root string) []edge {
	var out []edge
	for _, p := range l.order {
		for _, f := range p.files {
			file := toRel(root, l.fset.Position(f.Package).Filename)
			for _, d := range f.Decls {
				fd, ok := d.(*ast.FuncDecl)
				if !ok || fd.Body == nil {
					continue
				}
				caller := fd.Name.Name
				if fn, ok := p.info.Defs[fd.Name].(*types.Func); ok {
					_, caller = funcNames(fn)
				}
				ast.Inspect(fd.Body, func(n ast.Node) bool {
					call, ok := n.(*ast.CallExpr)
					if !ok {
						return true
					}
					if fn, ok := resolveCallee(p.info, call.Fun); ok {
						name, qual := funcNames(fn)
						out = append(out, edge{From: caller, To: name, ToQual: qual, Kind: "call", File: file,
							Line: l.fset.Position(call.Fun.Pos()).Line})
					}
					return true
				})
			}
		}
	}
	return out
}
