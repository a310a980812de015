// SDL calls back into the game through dynCall, which this Emscripten (3.1) leaves out of the
// script that its threads' workers load too.
function dynCall(signature, pointer, args) {
  return wasmTable.get(pointer).apply(null, args || []);
}
