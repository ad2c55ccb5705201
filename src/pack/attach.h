#pragma once
// kobpack --attach: a self-extractor made of an existing archive (or a
// self-extractor) with another stub, its volumes copied under the new names.
void attach();
