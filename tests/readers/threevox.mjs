// Reads .vox files with three.js's VOXLoader and prints what it sees:
// per file a line "file PATH", a line "size X Y Z" per model, then one line
// "x y z rrggbbaa" per voxel, the colour looked up the way the loader's own
// mesh builder does (palette[colour index]).
import { readFileSync } from 'node:fs';
import { VOXLoader } from 'three/examples/jsm/loaders/VOXLoader.js';

const hex2 = (v) => v.toString(16).padStart(2, '0');

const lines = [];
for (const path of process.argv.slice(2)) {
    const bytes = readFileSync(path);
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    const result = new VOXLoader().parse(buffer);
    if (!result) throw new Error(`${path}: VOXLoader refused the file`);
    lines.push(`file ${path}`);
    for (const chunk of result.chunks) {
        lines.push(`size ${chunk.size.x} ${chunk.size.y} ${chunk.size.z}`);
        const data = chunk.data;
        for (let j = 0; j < data.length; j += 4) {
            // Entries are read as little-endian words: r in the low byte.
            const c = chunk.palette[data[j + 3]];
            const rgba = [c & 0xff, (c >>> 8) & 0xff, (c >>> 16) & 0xff, c >>> 24];
            lines.push(`${data[j]} ${data[j + 1]} ${data[j + 2]} ${rgba.map(hex2).join('')}`);
        }
    }
}
process.stdout.write(lines.join('\n') + '\n');
