// The 3D view: the part flat or bent, the bent one on a see-through tube
// of the run's radius, turned and zoomed by mouse or touch.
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
    const state = { flat: null, bent: null, tube: null, showing: 'bent', framed: '' };

    function render() {
        renderer.render(scene, camera);
    }
    controls.addEventListener('change', render);

    function resize() {
        const width = Math.max(element.clientWidth, 1);
        const height = Math.max(element.clientHeight, 1);
        renderer.setSize(width, height, false);
        renderer.domElement.style.width = '100%';
        renderer.domElement.style.height = '100%';
        camera.aspect = width / height;
        camera.updateProjectionMatrix();
        render();
    }
    new ResizeObserver(resize).observe(element);

    function drop(name) {
        if (state[name]) {
            scene.remove(state[name]);
            state[name].geometry.dispose();
            state[name] = null;
        }
    }

    // Frames what is shown, once for each kind of view, so that a change of
    // a value does not throw away the user's own turn of the view.
    function frame(force) {
        const shown = [state.showing === 'flat' ? state.flat : state.bent, state.tube]
            .filter((o) => o && o.visible);
        if (shown.length === 0) {
            render();
            return;
        }
        const key = state.showing;
        if (!force && state.framed === key) {
            render();
            return;
        }
        state.framed = key;
        const box = new THREE.Box3();
        shown.forEach((o) => box.expandByObject(o));
        const sphere = box.getBoundingSphere(new THREE.Sphere());
        const distance = sphere.radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
        const direction = new THREE.Vector3(0.55, -1, 0.6).normalize();
        camera.position.copy(sphere.center).addScaledVector(direction, distance * 1.05);
        camera.near = distance / 1000;
        camera.far = distance * 100;
        camera.updateProjectionMatrix();
        controls.target.copy(sphere.center);
        sun.position.copy(camera.position).add(new THREE.Vector3(0, 0, distance));
        controls.update();
        render();
    }

    function show(which) {
        state.showing = which;
        if (state.flat) state.flat.visible = which === 'flat';
        if (state.bent) state.bent.visible = which === 'bent';
        if (state.tube) state.tube.visible = which === 'bent' && state.bent !== null;
        frame(false);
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
            state.framed = '';
            show(state.showing);
            const position = state.flat.geometry.getAttribute('position');
            return position ? position.count / 3 : 0; // the triangles shown
        },
        // The bent part, on its tube: the axis through x = 0, z = -radius,
        // along y (or through y = 0 along x), as long as the part.
        showBent(bytes, radius, axis) {
            drop('bent');
            drop('tube');
            state.bent = mesh(bytes);
            scene.add(state.bent);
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
        reframe() {
            frame(true);
        },
    };
}
