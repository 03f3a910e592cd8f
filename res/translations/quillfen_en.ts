<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Quillfenのﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About Quillfen</translation>
    </message>
    <message>
        <source>Linux 版 %1 / Qt %2</source>
        <translation>Linux version %1 / Qt %2</translation>
    </message>
</context>
<context>
    <name>CBackupApp</name>
    <message>
        <source>quillfen-run がバックアップを実行中です。
実行が終わってから起動してください。</source>
        <translation>quillfen-run is running a backup.
Start Quillfen again when the run is over.</translation>
    </message>
</context>
<context>
    <name>CConditionDlg</name>
    <message>
        <source>Backup条件設定</source>
        <translation>Backup Condition</translation>
    </message>
    <message>
        <source>バックアップ元フォルダ(&amp;F)</source>
        <translation>Source &amp;folder</translation>
    </message>
    <message>
        <source>バックアップ先フォルダ(&amp;T)</source>
        <translation>Des&amp;tination folder</translation>
    </message>
    <message>
        <source>名前(&amp;N)</source>
        <translation>&amp;Name</translation>
    </message>
    <message>
        <source>対象ファイル(&amp;G)</source>
        <translation>&amp;Include files</translation>
    </message>
    <message>
        <source>除外ファイル(&amp;E)</source>
        <translation>&amp;Exclude files</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>サブフォルダも処理する(&amp;S)</source>
        <translation>Include &amp;subfolders</translation>
    </message>
    <message>
        <source>同期する(&amp;Y)</source>
        <translation>S&amp;ynchronize</translation>
    </message>
    <message>
        <source>(そのまま):	&quot;abc.txt&quot;<byte value="xd"/>
Shift:		&quot;*.txt&quot;<byte value="xd"/>
Alt:		&quot;abc.*&quot;<byte value="xd"/>
Shift+Alt	&quot;a*.*&quot;<byte value="xd"/>
Ctrl:		→ 追加</source>
        <translation>(as is):	&quot;abc.txt&quot;<byte value="xd"/>
Shift:		&quot;*.txt&quot;<byte value="xd"/>
Alt:		&quot;abc.*&quot;<byte value="xd"/>
Shift+Alt	&quot;a*.*&quot;<byte value="xd"/>
Ctrl:		→ add</translation>
    </message>
    <message>
        <source>常に手前に表示(&amp;M)</source>
        <translation>Always on to&amp;p</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>バックアップ元フォルダの参照</source>
        <translation>Browse for the source folder</translation>
    </message>
    <message>
        <source>バックアップ元フォルダを選びます</source>
        <translation>Chooses the source folder</translation>
    </message>
    <message>
        <source>バックアップ先フォルダの参照</source>
        <translation>Browse for the destination folder</translation>
    </message>
    <message>
        <source>バックアップ先フォルダを選びます</source>
        <translation>Chooses the destination folder</translation>
    </message>
    <message>
        <source>元フォルダから名前</source>
        <translation>Name from the source folder</translation>
    </message>
    <message>
        <source>バックアップ元フォルダのフォルダ名を名前にします。押すたびに一つ上のフォルダ名になります</source>
        <translation>Names the condition after the source folder; each press takes the name of the folder one level up</translation>
    </message>
    <message>
        <source>元フォルダから先フォルダ</source>
        <translation>Destination from the source folder</translation>
    </message>
    <message>
        <source>バックアップ元フォルダのフォルダ名をバックアップ先フォルダに付け加えます。Ctrl キーを押しながらでは最後のフォルダ名をそのまま付け加えます</source>
        <translation>Adds the source folder&apos;s name to the destination folder; with Ctrl held, adds the last folder name as it is</translation>
    </message>
    <message>
        <source>バックアップ元フォルダを指定してください</source>
        <translation>Choose the source folder</translation>
    </message>
    <message>
        <source>バックアップ先フォルダを指定してください</source>
        <translation>Choose the destination folder</translation>
    </message>
</context>
<context>
    <name>CConditionListCtrl</name>
    <message>
        <source>バックアップ条件</source>
        <translation>Backup conditions</translation>
    </message>
</context>
<context>
    <name>CLogDlg</name>
    <message>
        <source>ログ表示</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>失敗の理由</source>
        <translation>Why it failed</translation>
    </message>
    <message>
        <source>最新のログファイル(&amp;F)...</source>
        <translation>Latest log &amp;file...</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>ログファイルを読み込めませんでした: </source>
        <translation>Could not read the log file: </translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CMainDlg</name>
    <message>
        <source>グループ(&amp;G)</source>
        <translation>&amp;Groups</translation>
    </message>
    <message>
        <source>追加(&amp;A)</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>変更(&amp;M)</source>
        <translation>Rena&amp;me</translation>
    </message>
    <message>
        <source>削除(&amp;L)</source>
        <translation>Remo&amp;ve</translation>
    </message>
    <message>
        <source>上へ(&amp;P)</source>
        <translation>U&amp;p</translation>
    </message>
    <message>
        <source>下へ(&amp;;)</source>
        <translation>Do&amp;wn</translation>
    </message>
    <message>
        <source>整列(&amp;S)</source>
        <translation>&amp;Sort</translation>
    </message>
    <message>
        <source>実行(&amp;C)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>復元(&amp;R)</source>
        <translation>Res&amp;tore</translation>
    </message>
    <message>
        <source>中断(&amp;B)</source>
        <translation>A&amp;bort</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>新規(&amp;N)</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>削除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>上へ(&amp;U)</source>
        <translation>&amp;Up</translation>
    </message>
    <message>
        <source>下へ(&amp;J)</source>
        <translation>D&amp;own</translation>
    </message>
    <message>
        <source>待機</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>設定(&amp;T)</source>
        <translation>Opt&amp;ions</translation>
    </message>
    <message>
        <source>ログ(&amp;O)</source>
        <translation>&amp;Log</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CNameDlg</name>
    <message>
        <source>名称入力</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>COptionDlg</name>
    <message>
        <source>オプション設定</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>General</translation>
    </message>
    <message>
        <source>同期時にファイルをごみ箱に移す(&amp;S)</source>
        <translation>When &amp;synchronizing, move files to the trash</translation>
    </message>
    <message>
        <source>更新時にファイルをごみ箱に移してからコピー(&amp;N)</source>
        <translation>When updati&amp;ng, move the old file to the trash first</translation>
    </message>
    <message>
        <source>同期ファイルが多いときに警告する(&amp;W)</source>
        <translation>&amp;Warn when synchronizing removes many files</translation>
    </message>
    <message>
        <source>整列時にグループ分けされてない条件を後にする(&amp;A)</source>
        <translation>Sort conditions without a group &amp;after the others</translation>
    </message>
    <message>
        <source>設定ダイアログ表示時にメイン画面を消さない(&amp;M)</source>
        <translation>Keep the &amp;main window shown while editing</translation>
    </message>
    <message>
        <source>メイン画面にオプションを表示する(&amp;O)</source>
        <translation>Show the &amp;options column in the main window</translation>
    </message>
    <message>
        <source>サイズが異なれば日時に関係なくコピーする(&amp;Z)</source>
        <translation>Copy when the si&amp;ze differs, whatever the dates</translation>
    </message>
    <message>
        <source>実行日時</source>
        <translation>Last run</translation>
    </message>
    <message>
        <source>名前の下に左揃え(&amp;L)</source>
        <translation>Below the name, &amp;left</translation>
    </message>
    <message>
        <source>名前の下に右揃え(&amp;R)</source>
        <translation>Below the name, &amp;right</translation>
    </message>
    <message>
        <source>専用のカラム(&amp;D)</source>
        <translation>In a s&amp;eparate column</translation>
    </message>
    <message>
        <source>表示しない(&amp;X)</source>
        <translation>No&amp;t shown</translation>
    </message>
    <message>
        <source>シンボリックリンク</source>
        <translation>Symbolic links</translation>
    </message>
    <message>
        <source>リンクのまま保存(&amp;K)</source>
        <translation>&amp;Keep as links</translation>
    </message>
    <message>
        <source>リンク先をコピー(&amp;F)</source>
        <translation>&amp;Follow links</translation>
    </message>
    <message>
        <source>保存しない(&amp;I)</source>
        <translation>Sk&amp;ip</translation>
    </message>
    <message>
        <source>以前の版</source>
        <translation>Earlier versions</translation>
    </message>
    <message>
        <source>上書き・削除するファイルを以前の版として保存する(&amp;V)</source>
        <translation>Keep files that are overwritten or removed as earlier &amp;versions</translation>
    </message>
    <message>
        <source>保存する日数(&amp;T)</source>
        <translation>Da&amp;ys to keep</translation>
    </message>
    <message>
        <source>1 つのファイルの版の数(&amp;C)</source>
        <translation>Versions &amp;per file</translation>
    </message>
    <message>
        <source>保存するフォルダ(&amp;P)</source>
        <translation>Fol&amp;der</translation>
    </message>
    <message>
        <source>日数・版の数は 0 で無制限、フォルダが空欄ならバックアップ先の隠しフォルダ</source>
        <translation>0 days or versions: no limit; no folder: a hidden folder in the destination</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
</context>
<context>
    <name>CRestoreDlg</name>
    <message>
        <source>復元</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>実行(&amp;C)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>選択されたバックアップ条件の復元を行います。<byte value="xd"/>
元フォルダと先フォルダを入れ替えてバックアップ動作を行います。十分に注意してから行ってください。<byte value="xd"/>
以下のオプションが使用できます。これらは、元のバックアップ条件で有効であった場合に復元動作でも有効にするか指定します。<byte value="xd"/>
処理内容を表示するには[確認]を押してください。</source>
        <translation>Restores the selected backup conditions.<byte value="xd"/>
The backup runs with the source and the destination folder exchanged. Take great care before you go ahead.<byte value="xd"/>
The options below say which settings of a condition, where it has them, apply to the restore as well.<byte value="xd"/>
To see the work first, press [Preview].</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>対象ファイルを有効にする(&amp;T)</source>
        <translation>Use &amp;include files</translation>
    </message>
    <message>
        <source>除外ファイルを有効にする(&amp;E)</source>
        <translation>Use &amp;exclude files</translation>
    </message>
    <message>
        <source>同期を有効にする(&amp;S)</source>
        <translation>Use &amp;synchronization</translation>
    </message>
    <message>
        <source>復元する時点(&amp;A)</source>
        <translation>Restore &amp;as of</translation>
    </message>
    <message>
        <source>確認(&amp;K)</source>
        <translation>&amp;Preview</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Quillfen ヘルプ</source>
        <translation>Quillfen Help</translation>
    </message>
    <message>
        <source>設定ファイル:</source>
        <translation>Settings file:</translation>
    </message>
    <message>
        <source>設定ファイル</source>
        <translation>Settings file</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Quillfen ヘルプ - </source>
        <translation>Quillfen Help - </translation>
    </message>
    <message>
        <source>プログラムと同じフォルダに Quillfen.ini があるため、そのファイルを使っています。</source>
        <translation>This is the Quillfen.ini in the program&apos;s own folder, which is used because it is there.</translation>
    </message>
</context>
<context>
    <name>WindowTexts</name>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>復元</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>内容を検証</source>
        <translation>Verify contents</translation>
    </message>
    <message>
        <source>編集</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>グループ</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上へ</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下へ</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>(解除)</source>
        <translation>(None)</translation>
    </message>
    <message>
        <source>名前 / 実行日時</source>
        <translation>Name / Last run</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>元フォルダ / 先フォルダ</source>
        <translation>Source / Destination folder</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>実行日時</source>
        <translation>Last run</translation>
    </message>
    <message>
        <source>サブ</source>
        <translation>Sub</translation>
    </message>
    <message>
        <source>同期</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>待機</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>ワーカースレッドの終了を確認できませんでした。<byte value="xd"/>
Windowsの再起動を推奨します。</source>
        <translation>Could not make sure the worker thread ended.<byte value="xd"/>
Restarting the computer is recommended.</translation>
    </message>
    <message>
        <source>最新のバックアップ</source>
        <translation>The latest backup</translation>
    </message>
    <message>
        <source>バックアップ先のドライブが前回と異なります: %1
%2を今後のバックアップ先にしてもよろしいですか？</source>
        <translation>The destination is on another drive than last time: %1
Take %2 as the destination from now on?</translation>
    </message>
    <message>
        <source>このドライブ</source>
        <translation>this drive</translation>
    </message>
    <message>
        <source>このドライブ「%1」</source>
        <translation>this drive &quot;%1&quot;</translation>
    </message>
    <message>
        <source>(すべて)</source>
        <translation>(All)</translation>
    </message>
    <message>
        <source>実行(&amp;C)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>内容(&amp;C)</source>
        <translation>P&amp;review</translation>
    </message>
    <message>
        <source>Quillfen のﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>&amp;About Quillfen...</translation>
    </message>
    <message>
        <source>元のサイズに戻す(&amp;R)</source>
        <translation>&amp;Restore</translation>
    </message>
    <message>
        <source>最小化(&amp;N)</source>
        <translation>Mi&amp;nimize</translation>
    </message>
    <message>
        <source>最大化(&amp;X)</source>
        <translation>Ma&amp;ximize</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)	Alt+F4</source>
        <translation>&amp;Close	Alt+F4</translation>
    </message>
    <message>
        <source>進行状況</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>サイズ変更</source>
        <translation>Resize</translation>
    </message>
    <message>
        <source>設定ファイルを読み込めませんでした。
%1
%2
終了時に設定は保存されません。</source>
        <translation>Could not read the settings file.
%1
%2
The settings will not be saved at exit.</translation>
    </message>
    <message>
        <source>設定ファイルに書き込めませんでした。
%1
%2</source>
        <translation>Could not write the settings file.
%1
%2</translation>
    </message>
    <message>
        <source>%1 が実行中のため、%2を開始できません。
終了してからもう一度実行してください。</source>
        <translation>%2 cannot start while %1 is running.
Try again when it has finished.</translation>
    </message>
    <message>
        <source>別の Quillfen</source>
        <translation>another Quillfen</translation>
    </message>
    <message>
        <source>バックアップ</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>ログファイルを書き込めませんでした</source>
        <translation>Could not write the log file</translation>
    </message>
    <message>
        <source>これ以上条件を追加することはできません。</source>
        <translation>No more conditions can be added.</translation>
    </message>
    <message>
        <source>選択された設定を削除します。
よろしいですか？</source>
        <translation>The selected conditions will be deleted.
Are you sure?</translation>
    </message>
    <message>
        <source>これ以上グループを増やすことはできません。</source>
        <translation>No more groups can be added.</translation>
    </message>
    <message>
        <source>グループを削除します。
よろしいですか？</source>
        <translation>The group will be deleted.
Are you sure?</translation>
    </message>
</context>
</TS>
