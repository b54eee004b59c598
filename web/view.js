// The 3D view: the part flat or bent, the bent one on a see-through tube
// of the run's radius or on the model it was bent onto, turned and zoomed
// by mouse, touch or the keys, and framed afresh wherever the part's size
// changes.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { ThreeMFLoader } from 'three/addons/loaders/3MFLoader.js';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';

const loader = new STLLoader();
const packageLoader = new ThreeMFLoader();

// A ZIP's first bytes: a 3MF package, as the core tells them.
function isPackage(bytes) {
    const head = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 4));
    return head.length === 4 && head[0] === 0x50 && head[1] === 0x4b && head[2] === 3 &&
        head[3] === 4;
}

// The part as read: an STL, or every mesh of a package's build where its
// transforms place it, in one geometry.
function partGeometry(bytes) {
    if (!isPackage(bytes)) {
        return loader.parse(bytes);
    }
    const group = packageLoader.parse(bytes);
    group.updateMatrixWorld(true);
    const pieces = [];
    group.traverse((object) => {
        if (object.isMesh) {
            const piece = new THREE.BufferGeometry();
            piece.setAttribute('position', object.geometry.getAttribute('position').clone());
            if (object.geometry.index) {
                piece.setIndex(object.geometry.index.clone());
            }
            piece.applyMatrix4(object.matrixWorld);
            pieces.push(piece.index ? piece.toNonIndexed() : piece);
        }
    });
    const geometry = pieces.length > 0 ? mergeGeometries(pieces) : new THREE.BufferGeometry();
    geometry.computeVertexNormals();
    return geometry;
}

// The part's box seen from `direction` (towards the camera, `up` its up):
// the distance at which every corner lies within `share` of the view's
// height and width, for a camera of that vertical field and aspect.
function framingDistance(box, direction, up, camera, share) {
    const right = new THREE.Vector3().crossVectors(up, direction);
    if (right.lengthSq() < 1e-12) { // seen straight along up: any right will do
        right.set(1, 0, 0);
    }
    right.normalize();
    const upright = new THREE.Vector3().crossVectors(direction, right);
    const tall = Math.tan(THREE.MathUtils.degToRad(camera.fov / 2)) * share;
    const wide = tall * camera.aspect;
    const center = box.getCenter(new THREE.Vector3());
    const corner = new THREE.Vector3();
    let distance = 0;
    for (let i = 0; i < 8; ++i) {
        corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
            i & 4 ? box.max.z : box.min.z).sub(center);
        const near = corner.dot(direction); // towards the camera
        distance = Math.max(distance, near + Math.abs(corner.dot(right)) / wide,
            near + Math.abs(corner.dot(upright)) / tall);
    }
    return distance;
}

// Whether two boxes differ by more than a thousandth of their size.
function sameBox(a, b) {
    if (!a || !b) {
        return false;
    }
    const size = Math.max(a.getSize(new THREE.Vector3()).length(), 1e-30);
    return a.min.distanceTo(b.min) <= size * 1e-3 && a.max.distanceTo(b.max) <= size * 1e-3;
}

export function makeView(element) {
    const renderer = new THREE.WebGLRenderer({ antialias: true });
    renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
    element.appendChild(renderer.domElement);
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(0xdfe3ea);
    const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1e7);
    camera.up.set(0, 0, 1); // the part's z is up
    scene.add(new THREE.HemisphereLight(0xffffff, 0x667788, 1.6));
    const sun = new THREE.DirectionalLight(0xffffff, 1.8);
    scene.add(sun);
    const controls = new OrbitControls(camera, renderer.domElement);
    controls.enableDamping = false;

    const partMaterial = new THREE.MeshStandardMaterial({ color: 0xd9822b, roughness: 0.55,
        metalness: 0.05, side: THREE.DoubleSide });
    const tubeMaterial = new THREE.MeshStandardMaterial({ color: 0x3d7fd9, roughness: 0.3,
        transparent: true, opacity: 0.28, side: THREE.DoubleSide, depthWrite: false });
    const modelMaterial = new THREE.MeshStandardMaterial({ color: 0x9aa0a8, roughness: 0.6,
        transparent: true, opacity: 0.55, side: THREE.DoubleSide, depthWrite: false });
    // framed: the box last framed; turned: the user moved the view since;
    // model: the model the part is bent onto, shown with the bent part.
    const state = { flat: null, bent: null, tube: null, model: null, showing: 'bent',
        framed: null, turned: false };
    // Where a new part is first seen from: in front, to the right, above.
    const firstDirection = new THREE.Vector3(0.55, -1, 0.6).normalize();

    function render() {
        renderer.render(scene, camera);
    }
    controls.addEventListener('change', render);
    controls.addEventListener('start', () => {
        state.turned = true;
    });

    function shownPart() {
        return state.showing === 'flat' ? state.flat : state.bent;
    }

    // What is framed: the part shown, and the model with the bent part on
    // it, together.
    function shownBox() {
        const part = shownPart();
        if (!part || part.geometry.boundingBox.isEmpty()) {
            return null;
        }
        const box = part.geometry.boundingBox.clone();
        if (state.model && state.model.visible) {
            box.union(state.model.geometry.boundingBox);
        }
        return box;
    }

    // The part shown, whole and filling most of the view, seen from where
    // the user turned the view (or, for a new part, from firstDirection):
    // the tube around it is context, however large.
    function frame() {
        const box = shownBox();
        if (!box) { // nothing to frame: an empty part
            render();
            return;
        }
        const direction = state.framed
            ? camera.position.clone().sub(controls.target).normalize()
            : firstDirection.clone();
        const distance = Math.max(framingDistance(box, direction, camera.up, camera, 0.85),
            1e-6);
        const center = box.getCenter(new THREE.Vector3());
        camera.position.copy(center).addScaledVector(direction, distance);
        camera.near = distance / 1000;
        // Far enough for the tube beyond the part, however large.
        const tube = state.tube ? state.tube.geometry.parameters.radiusTop : 0;
        camera.far = distance * 100 + 4 * tube;
        camera.updateProjectionMatrix();
        controls.target.copy(center);
        sun.position.copy(camera.position).add(new THREE.Vector3(0, 0, distance));
        controls.update();
        state.framed = box.clone();
        state.turned = false;
        render();
    }

    // Framed again where the part's size or place changed.
    function frameIfMoved() {
        const box = shownBox();
        if (box && !sameBox(box, state.framed)) {
            frame();
        } else {
            render();
        }
    }

    function resize() {
        const width = Math.max(element.clientWidth, 1);
        const height = Math.max(element.clientHeight, 1);
        renderer.setSize(width, height, false);
        renderer.domElement.style.width = '100%';
        renderer.domElement.style.height = '100%';
        camera.aspect = width / height;
        camera.updateProjectionMatrix();
        if (state.framed && !state.turned) { // a new shape of view, which the user left as framed
            frame();
        } else {
            render();
        }
    }
    new ResizeObserver(resize).observe(element);

    // The keyboard's way to turn and zoom, while the view has focus.
    const step = Math.PI / 12;
    const keys = {
        ArrowLeft: () => controls.rotateLeft(step),
        ArrowRight: () => controls.rotateLeft(-step),
        ArrowUp: () => controls.rotateUp(step),
        ArrowDown: () => controls.rotateUp(-step),
        // (three's dolly scales the distance by the factor given)
        '+': () => controls.dollyIn(0.8),
        '=': () => controls.dollyIn(0.8),
        '-': () => controls.dollyOut(0.8),
    };
    element.addEventListener('keydown', (event) => {
        const turn = keys[event.key];
        if (turn && !event.altKey && !event.ctrlKey && !event.metaKey) {
            event.preventDefault(); // not the page's scrolling
            state.turned = true;
            turn();
        }
    });

    function drop(name) {
        if (state[name]) {
            scene.remove(state[name]);
            state[name].geometry.dispose();
            state[name] = null;
        }
    }

    function show(which) {
        state.showing = which;
        if (state.flat) state.flat.visible = which === 'flat';
        if (state.bent) state.bent.visible = which === 'bent';
        if (state.tube) state.tube.visible = which === 'bent' && state.bent !== null;
        if (state.model) state.model.visible = which === 'bent' && state.bent !== null;
        frameIfMoved();
    }

    function mesh(bytes) {
        const geometry = partGeometry(bytes);
        geometry.computeBoundingBox();
        return new THREE.Mesh(geometry, partMaterial);
    }

    return {
        showFlat(bytes) {
            drop('flat');
            drop('bent');
            drop('tube');
            state.flat = mesh(bytes);
            scene.add(state.flat);
            state.framed = null; // a new part, seen as at first
            show(state.showing);
            const position = state.flat.geometry.getAttribute('position');
            return position ? position.count / 3 : 0; // the triangles shown
        },
        // The model to bend onto, as the core read it: nine floats a
        // triangle; null for none.
        showModel(corners) {
            drop('model');
            if (corners) {
                const geometry = new THREE.BufferGeometry();
                geometry.setAttribute('position',
                    new THREE.BufferAttribute(new Float32Array(corners), 3));
                geometry.computeVertexNormals();
                geometry.computeBoundingBox();
                state.model = new THREE.Mesh(geometry, modelMaterial);
                state.model.renderOrder = 1;
                scene.add(state.model);
            }
            state.framed = null; // seen as at first, the model with the part
            show(state.showing);
        },
        // The bent part, on its tube: the axis through x = 0, z = -radius,
        // along y (or through y = 0 along x), as long as the part; or, bent
        // onto the model shown, on that.
        showBent(bytes, radius, axis) {
            drop('bent');
            drop('tube');
            state.bent = mesh(bytes);
            scene.add(state.bent);
            if (state.model) {
                show(state.showing);
                return;
            }
            const box = state.bent.geometry.boundingBox;
            const along = axis === 'x' ? [box.min.x, box.max.x] : [box.min.y, box.max.y];
            const span = along[1] - along[0];
            const size = Math.abs(radius);
            const length = span + Math.max(span, size) * 0.6;
            const tube = new THREE.Mesh(new THREE.CylinderGeometry(size, size, length, 96, 1, true),
                tubeMaterial);
            // three's cylinder runs along its y.
            const middle = (along[0] + along[1]) / 2;
            if (axis === 'x') {
                tube.rotation.z = Math.PI / 2;
                tube.position.set(middle, 0, -radius);
            } else {
                tube.position.set(0, middle, -radius);
            }
            tube.renderOrder = 1;
            state.tube = tube;
            scene.add(tube);
            show(state.showing);
        },
        clearBent() {
            drop('bent');
            drop('tube');
            show(state.showing);
        },
        show,
        // The part shown, whole again, from where the user turned it.
        fit: frame,
    };
}
