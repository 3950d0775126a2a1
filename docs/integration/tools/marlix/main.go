//go:build unix

// Command marlix runs the installed marlix binary, so that the hint in the
// header of web/src/api/dict.ts, "go run ./tools/marlix", works in this
// repository. Copy this file to tools/marlix/main.go; it needs nothing but
// the Go standard library.
//
// Install marlix first (its .deb package, cmake --install or the release
// binary); set MARLIX to the binary's path when it is not on PATH.
//
// The arguments, the working directory, standard input and output and the
// exit status are marlix's own. Note that "go run" itself turns every
// failure status into 1 and adds a line "exit status N"; a CI step that
// needs the real status runs marlix, or this program built with
// "go build -o bin/marlix ./tools/marlix".
package main

import (
	"fmt"
	"os"
	"os/exec"
	"syscall"
)

func main() {
	name := os.Getenv("MARLIX")
	if name == "" {
		name = "marlix"
	}
	path, err := exec.LookPath(name)
	if err != nil {
		fmt.Fprintf(os.Stderr, "tools/marlix: %v: install marlix first\n", err)
		os.Exit(1)
	}
	// Exec replaces this process, so marlix sees the same working directory
	// and arguments, and its exit status is this program's.
	err = syscall.Exec(path, append([]string{"marlix"}, os.Args[1:]...), os.Environ())
	fmt.Fprintf(os.Stderr, "tools/marlix: exec %s: %v\n", path, err)
	os.Exit(1)
}
