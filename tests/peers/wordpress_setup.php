<?php
// Prepares and reads the loopback WordPress of wordpress_site.py with WordPress's own functions.
//   php wordpress_setup.php <site folder> install   installs the site, makes its users with
//                                                   application passwords and a few tags; prints
//                                                   {role: {username, password, name}}
//   php wordpress_setup.php <site folder> post <id> prints the post as WordPress keeps it
//   php wordpress_setup.php <site folder> tags      prints every tag: [{id, name}]

if ($argc < 3) {
    fwrite(STDERR, "usage: wordpress_setup.php <site folder> install|post <id>|tags\n");
    exit(2);
}
[$self, $site, $command] = $argv;
if ($command === 'install') {
    define('WP_INSTALLING', true);
}
$_SERVER['HTTP_HOST'] = '127.0.0.1';
require $site . '/wp-load.php';

function fail_with($what, $error) {
    fwrite(STDERR, $what . ': ' . (is_wp_error($error) ? $error->get_error_message() : print_r($error, true)) . "\n");
    exit(1);
}

// A user of `role` with an application password, as a writer would make one in their profile.
function user_with_application_password($login, $role, $display_name) {
    $id = wp_insert_user([
        'user_login' => $login,
        'user_pass' => wp_generate_password(24, true, true),
        'user_email' => $login . '@example.invalid',
        'role' => $role,
        'display_name' => $display_name,
    ]);
    if (is_wp_error($id)) fail_with("create user $login", $id);
    $made = WP_Application_Passwords::create_new_application_password($id, ['name' => 'Sorvane tests']);
    if (is_wp_error($made)) fail_with("application password of $login", $made);
    // WordPress shows the password in groups of four; that is how a writer pastes it.
    return [
        'username' => $login,
        'password' => WP_Application_Passwords::chunk_password($made[0]),
        'name' => get_userdata($id)->display_name,
    ];
}

switch ($command) {
    case 'install':
        require_once ABSPATH . 'wp-admin/includes/upgrade.php';
        $installed = wp_install('Sorvane Loopback', 'siteadmin', 'siteadmin@example.invalid', false, '',
                                wp_generate_password(24, true, true));
        if (is_wp_error($installed)) fail_with('install', $installed);
        foreach (['Big Data', 'Data & AI'] as $tag) {
            $term = wp_insert_term($tag, 'post_tag');
            if (is_wp_error($term)) fail_with("tag $tag", $term);
        }
        echo json_encode([
            'author' => user_with_application_password('ada', 'author', 'Ada & Co'),
            'subscriber' => user_with_application_password('sam', 'subscriber', 'Sam Reader'),
        ]);
        break;
    case 'post':
        $id = (int) ($argv[3] ?? 0);
        $post = get_post($id);
        if (!$post) fail_with('post', "no post $id");
        echo json_encode([
            'status' => $post->post_status,
            'title' => $post->post_title,
            'content' => $post->post_content,
            'tags' => wp_get_post_tags($id, ['fields' => 'names']),
            'featured_media' => (int) get_post_thumbnail_id($id),
        ]);
        break;
    case 'tags':
        $terms = get_terms(['taxonomy' => 'post_tag', 'hide_empty' => false]);
        if (is_wp_error($terms)) fail_with('tags', $terms);
        echo json_encode(array_map(fn($t) => ['id' => $t->term_id, 'name' => $t->name], array_values($terms)));
        break;
    default:
        fail_with('command', $command);
}
