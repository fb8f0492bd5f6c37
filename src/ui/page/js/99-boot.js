// The bootstrap: wires the shell and runs the start-up once the document is read.
_wireShell();
drawSidebar();
startup();
