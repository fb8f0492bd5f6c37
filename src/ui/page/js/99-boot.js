// The bootstrap: wires the shell and runs the start-up once the document is read.
(() => {
  const { wireShell, drawSidebar, startup } = modules.shell;
  wireShell();
  drawSidebar();
  startup();
})();
